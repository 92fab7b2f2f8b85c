// The retiming difference-constraint graph: nodes are the dual graph's nodes, edges are RBF_EDGE
// records (r(dst) - r(src) <= w). This header holds the paged edge store, the adjacency by source
// and by destination (a linked list per node that moves into a hash of per-neighbour lists when a
// node gets many edges), lookup and insertion without duplicates, the per-edge atom sets, the
// relevant clock transfers of each node, the structural builders (register floors and ceilings,
// pins, bounds, ties, slot restrictions), the setup and hold builders with their update rules,
// the queue of parallel passes, the super-clock-transfer view (node lists, local
// indices, per-edge super clock transfer, dirty transfers) and the edge iterators the solvers
// and retimers walk. Built once per run right after the dual graph; constraint builders insert
// into it; the solvers read it.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "h/ztl_bool_vector_sys.h"
#include "h/ztl_hash_lite_sys.h"
#include "graphs/rtm_constraint_graph_long_path.h"
#include "graphs/rtm_domain_mgr.h"
#include "graphs/rtm_dual_graph.h"
#include "graphs/rtm_rbf_edge.h"
#include "core/rtm_slack.h"

class CDB_ATOM_NODE;
class FIO_PATH;
class RTM_DONT_TOUCH_MGR;
class RTM_CONSTRAINT_GRAPH;
class RTM_HOLD;
class RTM_RETIMING_SOLUTION;

using RTM_ATOM_SET = std::set<const CDB_ATOM_NODE *>;
using RTM_ATOM_LIST = std::vector<const CDB_ATOM_NODE *>;
using HEURISTIC_SETUP_CONSTRAINTS_COUNT_TYPE = uint16_t;
// A negative cycle: constraint-edge ids, listed backwards (the source of each edge is the
// destination of the next; the first edge's destination is the last edge's source).
using RTM_NEGATIVE_CYCLE = std::vector<uint64_t>;

// Small fixed-bucket histogram.
class RTM_HISTOGRAM
{
public:
    RTM_HISTOGRAM(int32_t min_value, int32_t max_value, int32_t width);
    void add(int32_t x);
    std::string to_string() const;
    const std::vector<int32_t> &counts() const { return m_counts; }
    static constexpr int64_t MAX_BUCKETS = 10000;

private:
    std::vector<int32_t> m_counts;
    int32_t m_width;
    int32_t m_bucket_count;
    int32_t m_min;
    int32_t m_max;
};

// Head of one edge list.
struct RBF_EDGE_LIST_HEAD
{
    int32_t m_first = -1;
    uint32_t m_length = 0;
};

using RBF_EDGE_LIST_INNER_MAP = ZTL_HASH_LITE<uint32_t, RBF_EDGE_LIST_HEAD>;

// Position in one node's edge list (list mode, or hash mode over the node's inner map).
class RBF_EDGE_LIST_ITERATOR
{
public:
    RBF_EDGE_LIST_ITERATOR() = default;
    int32_t get_edge_id() const { return m_edge_id; }
    RBF_EDGE_LIST_ITERATOR &operator++();
    bool operator!=(const RBF_EDGE_LIST_ITERATOR &o) const
    {
        return m_hash_mode != o.m_hash_mode || m_edge_id != o.m_edge_id;
    }
    bool operator==(const RBF_EDGE_LIST_ITERATOR &o) const { return !(*this != o); }

private:
    friend class RBF_EDGE_LIST;
    void skip_empty_entries();

    const RTM_CONSTRAINT_GRAPH *m_graph = nullptr;
    int32_t m_edge_id = -1;
    uint8_t m_direction = 0;
    bool m_hash_mode = false;
    RBF_EDGE_LIST_INNER_MAP::const_iterator m_entry{};
    RBF_EDGE_LIST_INNER_MAP::const_iterator m_entry_end{};
};

// The edges of every node in one direction (0: as source, linked by next fanout; 1: as
// destination, linked by next fanin).
class RBF_EDGE_LIST
{
public:
    RBF_EDGE_LIST(RTM_CONSTRAINT_GRAPH &graph, uint8_t direction, uint32_t num_nodes);

    RBF_EDGE_LIST_HEAD *move_node_list_to_hash(uint32_t node, uint32_t other, bool insert);
    void push_front(uint32_t src, uint32_t dst, RBF_EDGE *edge);
    void remove(const RBF_EDGE &edge);

    RBF_EDGE_LIST_ITERATOR begin(uint32_t node) const;
    RBF_EDGE_LIST_ITERATOR end(uint32_t node) const;

    const RBF_EDGE_LIST_HEAD &get_head(uint32_t node) const { return m_heads[node]; }
    bool is_in_hash(uint32_t node) const { return m_inner_maps[node] != nullptr; }
    const RBF_EDGE_LIST_INNER_MAP *get_inner_map(uint32_t node) const { return m_inner_maps[node].get(); }
    uint8_t get_direction() const { return m_direction; }
    // Debug lines with the size histograms of the per-node lists and of the hashed nodes
    // (rtm_constraint_graph_dump.cpp).
    void print_histograms() const;

private:
    uint32_t key_of(const RBF_EDGE &e) const { return m_direction == 0 ? e.m_src : e.m_dst; }
    uint32_t other_of(const RBF_EDGE &e) const { return m_direction == 0 ? e.m_dst : e.m_src; }
    int32_t &link_of(RBF_EDGE &e) const { return m_direction == 0 ? e.m_next_fanout : e.m_next_fanin; }

    std::vector<RBF_EDGE_LIST_HEAD> m_heads;
    // The hashed nodes' maps by neighbour, null for a node in list mode. A slot per node, so that
    // work on distinct nodes may run on distinct threads.
    std::vector<std::unique_ptr<RBF_EDGE_LIST_INNER_MAP>> m_inner_maps;
    uint8_t m_direction;
    RTM_CONSTRAINT_GRAPH &m_graph;
};

class RTM_CONSTRAINT_GRAPH
{
public:
    static constexpr uint32_t PAGE_SIZE = 256;

    RTM_CONSTRAINT_GRAPH(const RTM_DUAL_GRAPH &dual_graph, RTM_DONT_TOUCH_MGR *dont_touch_mgr = nullptr,
                         RBF_EDGE_INFO_MAP *edge_info = nullptr);
    ~RTM_CONSTRAINT_GRAPH();
    RTM_CONSTRAINT_GRAPH(const RTM_CONSTRAINT_GRAPH &) = delete;
    RTM_CONSTRAINT_GRAPH &operator=(const RTM_CONSTRAINT_GRAPH &) = delete;

    const RTM_DUAL_GRAPH &get_dual_graph() const { return m_dual_graph; }
    uint32_t get_num_nodes() const { return m_dual_graph.get_num_nodes(); }
    RDG_NODE_ID get_host_node_id() const { return m_dual_graph.get_host_node_id(); }

    // Edge store.
    RBF_EDGE &allocate_edge(uint32_t &id);
    RBF_EDGE *get_edge(int64_t id)
    {
        return const_cast<RBF_EDGE *>(static_cast<const RTM_CONSTRAINT_GRAPH *>(this)->get_edge(id));
    }
    const RBF_EDGE *get_edge(int64_t id) const
    {
        const uint64_t page = static_cast<uint64_t>(id) >> 8;
        if (id < 0 || page >= m_pages.size() || !m_pages[page])
            return nullptr;
        const RBF_EDGE *e = &m_pages[page][static_cast<uint64_t>(id) & 255u];
        return e->m_id == -1 ? nullptr : e;
    }
    // Number of edge ids handed out.
    uint32_t get_num_edge_ids() const { return m_next_id; }
    uint32_t get_num_edges() const { return m_next_id; }

    // Adjacency.
    const RBF_EDGE_LIST &src_edges() const { return m_bf_src_edges; }
    // Calls f(edge) for every edge whose source is node, in list order (by neighbour entry once the
    // node's list moved into the hash), while f answers true; the solvers' inner loop. False when
    // f stopped the walk.
    template <class F>
    bool for_each_src_edge(uint32_t node, F &&f) const
    {
        const RBF_EDGE_LIST_HEAD &h = m_bf_src_edges.get_head(node);
        if (h.m_first != -1) {
            for (int32_t id = h.m_first; id != -1;) {
                const RBF_EDGE &e = m_pages[static_cast<uint32_t>(id) >> 8][static_cast<uint32_t>(id) & 255u];
                if (!f(e))
                    return false;
                id = e.m_next_fanout;
            }
            return true;
        }
        const RBF_EDGE_LIST_INNER_MAP *inner = m_bf_src_edges.get_inner_map(node);
        if (inner == nullptr)
            return true;
        for (const auto &entry : *inner) {
            for (int32_t id = entry.second.m_first; id != -1;) {
                const RBF_EDGE &e = m_pages[static_cast<uint32_t>(id) >> 8][static_cast<uint32_t>(id) & 255u];
                if (!f(e))
                    return false;
                id = e.m_next_fanout;
            }
        }
        return true;
    }
    const RBF_EDGE_LIST &dst_edges() const { return m_bf_dst_edges; }
    void link_edge(RBF_EDGE *edge, uint32_t src, uint32_t dst);

    // Lookup (the source's list; first match in list order).
    RBF_EDGE *find_edge(uint32_t src, uint32_t dst, int type, int32_t weight, int16_t super_ct);
    RBF_EDGE *find_edge_any_weight(uint32_t src, uint32_t dst, int type, int16_t super_ct);
    RBF_EDGE *find_edge_host_aware(uint32_t src, uint32_t dst, int type, int16_t super_ct);
    RBF_EDGE *find_edge_matching_type(uint32_t src, uint32_t dst, bool (*type_predicate)(int), int32_t weight,
                                      int16_t super_ct);

    // Insertion of non-timing constraints.
    bool add_non_timing_edge(uint32_t src, uint32_t dst, int32_t weight, RBF_EDGE::EDGE_TYPE type, int32_t edge1,
                             int32_t edge2, RBF_EDGE **out_edge = nullptr, const RTM_ATOM_LIST *atoms = nullptr);
    bool add_constraint_edge(uint32_t src, uint32_t dst, int32_t weight, RBF_EDGE::EDGE_TYPE type, int32_t edge1,
                             int32_t edge2, RBF_EDGE **out_edge = nullptr, const RTM_ATOM_LIST *atoms = nullptr);
    // ---- Structural constraints (rtm_constraint_graph_struct.cpp). With c, m, k the count,
    // minimum and capacity of a dual-graph edge u -> v and h the host node:
    // Floor (BASIC u -> v, weight c - m, 0 at the host): c + r(u) - r(v) >= m.
    void add_basic_constraint(const RDG_EDGE &rdg_edge);
    // Ceiling (ARCHITECTURAL v -> u, weight k - c): c + r(u) - r(v) <= k.
    void add_arch_constraint(const RDG_EDGE &rdg_edge);
    // The ceiling relative to the solution r0 (weight k - c + r0(v) - r0(u)).
    void add_arch_constraint_for_edge(const RDG_EDGE &rdg_edge, const RTM_RETIMING_SOLUTION &solution);
    // Floors, then ceilings, of every dual-graph edge that is not a self loop, in edge-id order.
    void add_register_count_constraints();
    // Pins the dual-graph node to the host node: zero-weight DONT_TOUCH edges both ways. The
    // invalid node and the host node itself are internal errors.
    void add_node_unmovable_constraint(RDG_NODE_ID rdg_node_id);
    // Pins both ends of the edge to the host node (ends that are the host node are left out).
    void add_edge_unmovable_constraint(const RDG_EDGE &rdg_edge);
    // Pins the slot's dual-graph edge; the edge id, or -1 (no effect) without a dual-graph edge.
    RDG_EDGE_ID add_slot_unmovable_constraint(int32_t hipi_slot_id);
    // Gives both pinning edges of the node the weight new_weight: 2 when both had old_weight, 0
    // when neither exists; only one of them is an internal error.
    int update_node_unmovable_weight(RDG_NODE_ID rdg_node_id, int32_t old_weight, int32_t new_weight);
    // BACKWARD h -> n (r(n) <= r(h)) / FORWARD n -> h (r(n) >= r(h)) for every node in id order.
    void add_backward_only_constraints();
    void add_forward_only_constraints();
    // One direction edge for the node, appended (new or found) to edges.
    void add_direction_constraint(RDG_NODE_ID rdg_node_id, bool forward, std::vector<RBF_EDGE *> &edges);
    // upper: BOUNDED h -> n of weight w (r(n) - r(h) <= w); else n -> h of weight -w
    // (r(n) - r(h) >= w). 1 when a new edge was made, 0 when an equal one existed.
    int add_bounded_constraint(RDG_NODE_ID rdg_node_id, bool upper, int32_t weight, int32_t edge1, int32_t edge2);
    // The BASIC edge u -> v of weight w - 1 on the slot's dual-graph edge, relaxed (out of effect).
    void add_relaxed_basic_constraint_for_slot(int32_t hipi_slot_id, int32_t weight);
    // At most max_reg registers from the source slot's site to the destination slot's site (num_reg
    // before retiming): the edge from the destination slot's edge's end to the source slot's
    // edge's start, weight max_reg - num_reg. type is ARCHITECTURAL or RESTRICT_SLOT_USE. True when
    // a new edge was made; out_edge (set to null first) gets the edge when inserted directly.
    bool add_slot_restriction_constraint(int32_t src_slot_id, int32_t dst_slot_id, RBF_EDGE::EDGE_TYPE type,
                                         int32_t num_reg, int32_t max_reg, RBF_EDGE **out_edge = nullptr);
    // The two dual-graph edges gain or lose the same number of registers: their sources and their
    // destinations are tied.
    void tie_edges(const RDG_EDGE &e1, const RDG_EDGE &e2);
    // TIED a -> b and b -> a of weight 0 (nothing when a equals b).
    void add_zero_weight_tie(RDG_NODE_ID a, RDG_NODE_ID b, int32_t e1, int32_t e2);

    // ---- Block, exception, RAM/DSP and latency constraints (rtm_constraint_graph_block.cpp).
    // Pins every don't-touch slot's dual-graph edge and every don't-touch dual-graph node.
    void add_dont_touch_constraints();
    // With RTM_FIX_BLOCK_CONNECTIVITY_IN_CONSTRAINT_GRAPH: ties the two register sites of every
    // paired block, or pins them (one of them outside the dual graph, or clocked differently).
    void add_block_constraints();
    // The partner timing node of a block register (RAM, LUTRAM or MAC buried peer, or the LUTRAM
    // register that a LAB register's write-enable path reaches), or null.
    class TDB_NODE *find_pair_node(const class TDB_NODE *node) const;
    // r(src) = r(dst) for every site whose node lies outside the default clock subdomain.
    void add_exception_constraints();
    // One EXCEPTION edge src -> dst of weight 0 (queued while the graph queues); kind 0 "exception
    // basic", 1 "exception arch". True when queued or new.
    bool add_exception_constraint(uint32_t src, uint32_t dst, RDG_EDGE_ID rdg_edge_id, int32_t kind,
                                  RBF_EDGE **out_edge = nullptr);
    // Bounds the nodes next to every buried register site by the depth of don't-care registers
    // around it (the flow state's register power-up table).
    void add_ram_dsp_bounded_constraints(const class RTM_FLOW_STATE &flow_state);
    void add_ram_dsp_bounded_constraints(const class RTM_POWER_UP_MAP *power_up_map);
    // Breadth-first depth, in don't-care registers, of the first CARE register from start; INT_MAX
    // when none is met within RTM_RAM_DSP_BOUNDED_SEARCH_DEPTH.
    int32_t get_dont_care_depth(RDG_NODE_ID start, bool forward, const RTM_FLOW_STATE &flow_state,
                                std::set<uint32_t> &visited) const;
    int32_t get_dont_care_depth(RDG_NODE_ID start, bool forward, const RTM_POWER_UP_MAP *power_up_map,
                                std::set<uint32_t> &visited) const;
    // What Fast Forward relaxed.
    void record_ffc_atom(const CDB_ATOM_NODE *atom) { m_ffc_relaxed_atoms.insert(atom); }
    // A setup edge relaxed for the unregistered blocks its paths cross (atoms: those blocks).
    void add_ffc_edge(RBF_EDGE *edge, const std::vector<CDB_ATOM_NODE *> &atoms = {});
    void record_broadcast_oterm(const class CDB_ATOM_OTERM *oterm);
    std::set<const CDB_ATOM_NODE *> m_ffc_relaxed_atoms;
    std::vector<RBF_EDGE *> m_ffc_relaxed_edges;
    std::map<uint32_t, std::set<const CDB_ATOM_NODE *>> m_ffc_edge_atoms; // by edge id
    std::set<std::tuple<int64_t, int32_t, int32_t>> m_ffc_relaxed_broadcast_oterms;
    // Add-pipelining group of a register site (count >= 1, modifiable atom, group given by the
    // settings); false when the site belongs to none.
    bool get_latency_group_of_edge(const RDG_EDGE &rdg_edge, const class RTM_ZSF *zsf, std::string &group) const;
    // Chains the sites of each add-pipelining group with zero-weight LATENCY ties at both ends.
    void add_tied_latency_constraints(const RTM_ZSF *zsf);
    // Fixes r(dst) - r(src) of every site of a group to the largest change the trial solution made
    // on any of its sites; fills m_latency_constraints_map.
    void add_latency_constraints(const RTM_RETIMING_SOLUTION *current_solution, const RTM_ZSF *zsf);
    // With RTM_ADD_DOMAIN_LATENCY_CONSTRAINTS: one r for all IN_VLAT nodes, one for all OUT_VLAT.
    void add_domain_latency_constraints();
    struct RTM_LATENCY_GROUP
    {
        int32_t original_num_additional_reg = 0;
        std::vector<RBF_EDGE *> edges;
    };
    ZTL_HASH_LITE<std::string, RTM_LATENCY_GROUP> m_latency_constraints_map;

    // ---- Timing constraints (rtm_constraint_graph_timing.cpp).
    // A failing path from the source slot to the destination slot: the edge from the end of the
    // source slot's dual-graph edge to the start of the destination slot's, weight 0 when
    // zero_weight, else -1; queued while the graph queues.
    void add_timing_constraint(int32_t src_slot_id, int32_t dst_slot_id, bool zero_weight, RBF_EDGE::EDGE_TYPE type,
                               const RTM_SLACK &slack, int32_t super_ct, const RTM_ATOM_LIST *atoms = nullptr);
    // A failing path from a slot to itself: the self loop node -> node of weight -1.
    void add_self_timing_constraint(int32_t hipi_slot_id, RDG_NODE_ID rdg_node_id, const RTM_SLACK &slack,
                                    int32_t super_ct);
    // Inserts a setup-class edge or updates the one of the same ends, weight and super CT when the
    // new slack is tighter (a SETUP constraint always replaces a HEURISTIC_SETUP one, never the
    // other way). True when an edge was inserted or updated.
    bool add_or_update_timing_constraint(uint32_t src, uint32_t dst, int32_t weight, RBF_EDGE::EDGE_TYPE type,
                                         int32_t edge1, int32_t edge2, RBF_EDGE **out_edge, const RTM_SLACK &slack,
                                         int32_t super_ct, const RTM_ATOM_LIST *atoms = nullptr);
    // Stores a filled record (any type) as a new edge: allocation, linking and dirty marks. The
    // builders of timing and hold constraints insert through it after their own duplicate checks.
    RBF_EDGE *insert_edge_record(const RBF_EDGE &record);

    // Hold constraints (rtm_constraint_graph_hold.cpp). A request between two slots becomes the
    // edge from the node after the destination slot to the node before the source slot with
    // weight max_reg - num_reg; self loops and host-to-host edges are skipped. An existing edge of
    // the same ends, type, weight and clock transfer takes a smaller slack with its slot edges; a
    // request of another weight is an edge of its own. While
    // the graph queues, the request is queued (no edge, false); otherwise the answer is whether a
    // new edge was inserted. over_placeholder marks a queued request for the hold object's list
    // of constraints over placeholder registers; refused (when given) tells a skipped self loop or
    // host-to-host request, in both modes.
    bool add_hold_constraint(int32_t src_slot_id, int32_t dst_slot_id, RBF_EDGE::EDGE_TYPE type, int32_t num_reg,
                             int32_t max_reg, int32_t slack, int32_t super_ct, RBF_EDGE **out_edge,
                             bool over_placeholder = false, bool *refused = nullptr);
    // ---- Power-up, variable-latency, synchronizer, QFBK and RAM-latency constraints (rtm_constraint_graph_powerup.cpp).
    // A power-up key: the bound r(n) <= 0 (r_val +1) or r(n) >= 0 (r_val -1) of node rd_node_id,
    // named by the register site of its first CARE register, or a register leaf (r_val 0,
    // rd_node_id -1) of its own register site. Ordered by site, node, then r_val.
    struct RTM_POWER_UP_KEY
    {
        int32_t r_val = 0;
        int32_t rd_node_id = -1;
        int32_t rdg_edge_id = -1;
        bool operator==(const RTM_POWER_UP_KEY &o) const
        {
            return r_val == o.r_val && rd_node_id == o.rd_node_id && rdg_edge_id == o.rdg_edge_id;
        }
        bool operator<(const RTM_POWER_UP_KEY &o) const
        {
            if (rdg_edge_id != o.rdg_edge_id)
                return rdg_edge_id < o.rdg_edge_id;
            if (rd_node_id != o.rd_node_id)
                return rd_node_id < o.rd_node_id;
            return r_val < o.r_val;
        }
    };
    struct RTM_POWER_UP_KEY_OPS
    {
        uint32_t hash(const RTM_POWER_UP_KEY &k) const
        {
            return (static_cast<uint32_t>(k.rdg_edge_id) * 7u + static_cast<uint32_t>(k.rd_node_id)) * 7u +
                   static_cast<uint32_t>(k.r_val);
        }
        bool equal(const RTM_POWER_UP_KEY &a, const RTM_POWER_UP_KEY &b) const { return a == b; }
    };
    using RTM_POWER_UP_KEY_SET = std::set<RTM_POWER_UP_KEY>;
    using RTM_POWER_UP_DEPENDENCIES = ZTL_HASH_LITE<RTM_POWER_UP_KEY, RTM_POWER_UP_KEY_SET, RTM_POWER_UP_KEY_OPS>;

    // The care pass: for every node, its in-edges then its out-edges; a node next to a CARE
    // register (power-up table entry not don't care) gets r(n) <= 0 (CARE on an in-edge) or
    // r(n) >= 0 (on an out-edge). A don't-touch slot stops the node's remaining directions.
    void add_power_up_care_constraints(class RTM_FLOW_STATE &flow_state);
    void add_power_up_care_constraints(class RTM_POWER_UP_MAP *power_up_map);
    void add_power_up_care_constraint_for_node(RDG_NODE_ID rdg_node_id, class RTM_POWER_UP_MAP *power_up_map,
                                               bool incoming, bool &stop);
    // upper: POWER_UP host -> n of weight w (r(n) <= w); else n -> host of weight -w (r(n) >= w).
    // A new edge remembers key; the answer is whether the edge is new.
    bool add_power_up_constraint(RDG_NODE_ID rdg_node_id, bool upper, int32_t weight, const RTM_POWER_UP_KEY &key);
    // The register sites (dual-graph edge ids) of every CARE register behind key, through any
    // chain of dependencies.
    void collect_power_up_group(const RTM_POWER_UP_KEY &key, std::set<int32_t> &out) const;
    void collect_power_up_group_of_edge(const RBF_EDGE *rbf_edge, std::set<int32_t> &out) const;
    bool has_power_up_group(const RBF_EDGE *rbf_edge) const;
    // Disables every POWER_UP edge with a non-empty group (host -> n edges only with
    // RTM_ENABLE_CCYCLE_HYBRID_RETIMING) and makes the group's registers power-up don't care;
    // then forgets the keys and dependencies.
    void set_power_up_dont_care(class RTM_FLOW_STATE &flow_state);
    void set_power_up_dont_care(class RTM_POWER_UP_MAP *power_up_map);
    ZTL_HASH_LITE<uint32_t, RTM_POWER_UP_KEY> &power_up_constraint_keys() { return m_power_up_constraint_keys; }
    RTM_POWER_UP_DEPENDENCIES &power_up_dependencies() { return m_power_up_dependencies; }
    const std::set<int32_t> &get_power_up_dont_care_edges() const { return m_power_up_dont_care_edges; }

    // VLAT_LIMIT edges host -> n (weight L0) and n -> host (weight L1) of every variable-latency
    // node from the enter / leave limits and the node's configured values; the effective and
    // maximum limits are written back into vlat_info (may be null).
    void add_vlat_constraints(int32_t max_enter, int32_t max_leave, class RTM_VLAT_INFO *vlat_info);
    // The smallest non-negative effective limit of direction dir over the four kinds, or -1.
    static int32_t min_nonnegative_of_four(const struct RTM_VLAT_INFO_NODE &record, int dir);
    // SYNCHRONIZER_FW_ONLY d -> host (weight 0) for the destination d of every synchronizer
    // slot's register site: no register moves backward into the chain.
    void add_synchronizer_constraints(const class RTM_SYNCHRONIZER &synchronizer);
    // Relaxes every forward-only synchronizer edge not yet relaxed; the number relaxed.
    uint32_t update_synchronizer_fw_only_constraints(const class RTM_SYNCHRONIZER &synchronizer);
    // At most one register between a LAB register's output and its Q feedback output.
    void add_qfbk_hold_constraints();
    // RAM_RW_LATENCY_LIMIT a -> b of the record's latency for every paired RAM read/write record.
    void add_ram_rw_latency_constraints(const class RTM_RAM_RW_LATENCY_INFO *ram_rw_latency_info);
    // Adds amount to every record's latency and to its edge's weight.
    void add_ram_wr_latency_capacity(int32_t amount, class RTM_RAM_RW_LATENCY_INFO *ram_wr_latency_info);

private:
    ZTL_HASH_LITE<uint32_t, RTM_POWER_UP_KEY> m_power_up_constraint_keys;
    RTM_POWER_UP_DEPENDENCIES m_power_up_dependencies;
    std::set<int32_t> m_power_up_dont_care_edges;

public:
    // ---- Fast Forward and negative-cycle hooks (rtm_constraint_graph_ffc.cpp).
    // Orphans every DYNAMIC_HOLD edge (in id order).
    void orphan_all_dynamic_hold_edges();
    // Lifts every zero-weight DONT_TOUCH pin (stored 16383), then puts back the pins of the slots
    // and dual-graph nodes whose reasons Fast Forward may not relax.
    void relax_dont_touch_constraints();
    // Raises the effective variable-latency limit of type vlat_type and direction dir (0: host ->
    // node, 1: node -> host) of every node of that type by delta, bounded by each node's maximum
    // and by the limit of vlat_node plus delta, and moves the VLAT_LIMIT edge weights with it.
    void update_vlat_constraints_ffc(RDG_NODE_ID vlat_node, int vlat_type, int dir, int32_t delta,
                                     class RTM_VLAT_INFO &vlat_info);
    // Disables every latency edge of every add-pipelining group and forgets the groups.
    void remove_latency_constraints();
    // Lowers the group by one register; false when it has nothing left to lower.
    bool update_latency_constraints(const std::string &group_name);
    // Lowers the add-pipelining group of the first cycle that only such a group can cause; true
    // when a group was lowered.
    bool relax_add_pipelining_group_in_cycle(const class RTM_ZSF *zsf, const std::vector<RTM_NEGATIVE_CYCLE> &cycles);
    // Clears super_cts (keeping its size) and sets the super CT of every edge of the cycle.
    void mark_negative_cycle_nodes(const RTM_NEGATIVE_CYCLE &cycle, ZTL_BOOL_VECTOR &super_cts) const;
    // Whether Fast Forward recorded the broadcast output term.
    bool broadcast_signal_is_relaxed(const class CDB_ATOM_OTERM *oterm) const;

    // ---- The constraint queue (rtm_constraint_graph_hold.cpp). While queueing, the producers
    // (add_constraint_edge and the builders over it, add_hold_constraint, add_timing_constraint,
    // add_self_timing_constraint) only append a record, to a list of the calling thread when the
    // flow state runs multi-threaded; an insertion pass then sorts the queue into a fixed order (which ends
    // queueing) and inserts it on one thread, so edge ids do not depend on thread timing.
    struct RBF_QUEUED_EDGE_INFO
    {
        RBF_EDGE m_edge;
        // Null for a record without atoms, the usual case: a queue can hold tens of millions.
        std::unique_ptr<RTM_ATOM_LIST> m_atoms;
        // 2: none; 0 and 1: the exception kinds of the edge-information map.
        int32_t m_exception_kind = 2;
        bool m_over_placeholder = false;
    };
    static bool rbf_queued_edge_info_less(const RBF_QUEUED_EDGE_INFO &a, const RBF_QUEUED_EDGE_INFO &b);
    void start_queueing_constraints() { m_queueing = true; }
    bool is_queueing_constraints() const { return m_queueing; }
    size_t get_num_queued_constraints() const;
    // Appends a record (the producers' step while queueing).
    void queue_constraint(const RBF_EDGE &edge, const RTM_ATOM_LIST *atoms, int32_t exception_kind = 2,
                          bool over_placeholder = false);
    // Sorts the queue (which ends queueing), inserts every queued hold edge, counts each insert in
    // the hold object and empties the queue.
    void add_queued_constraints_hold(RTM_HOLD &hold);
    // The same for a pass without a hold object (the timing analysis's dynamic hold constraints):
    // counter grows by the number of new edges.
    void add_queued_constraints_hold(uint64_t &counter);
    // Ends queueing and drops what was queued.
    void discard_queued_constraints();
    // The same for non-timing records; counter grows by the number of new edges.
    void add_queued_constraints_non_timing(uint64_t &counter);
    // The same for setup records; num_new_edges[super CT] grows for every edge inserted or updated.
    void add_queued_constraints_timing(std::vector<uint64_t> &num_new_edges);
    // Detaches an edge from both node lists; it stays in the store as a disabled edge.
    void orphan_edge(RBF_EDGE &edge);

    void get_recorded_set_of_constraint(const RBF_EDGE *constraint, RTM_ATOM_SET &out) const;
    bool is_edge_in_component(const RBF_EDGE &edge, int super_ct) const;

    // Iteration counter of the retiming loop.
    int32_t get_iteration() const { return m_iteration; }
    void increment_iteration() { ++m_iteration; }

    RTM_HISTOGRAM &heuristic_error_histogram() { return m_heuristic_error_histogram; }
    std::vector<HEURISTIC_SETUP_CONSTRAINTS_COUNT_TYPE> &heuristic_setup_counts()
    {
        return m_rdg_node_to_heuristic_setup_count;
    }
    RTM_LONG_PATH_INFO *get_broken_long_paths() const;
    RBF_EDGE_INFO_MAP *get_edge_info() const { return m_edge_info; }
    RTM_DONT_TOUCH_MGR *get_dont_touch_mgr() const { return m_dont_touch_mgr; }

    // Relevant clock transfers of dual-graph nodes.
    void add_relevant_cts(uint32_t node_id, const ZTL_BOOL_VECTOR &relevant_cts);
    const ZTL_BOOL_VECTOR &get_relevant_cts(uint32_t node_id) const { return m_relevant_cts[node_id]; }
    bool is_ct_relevant(uint32_t node_id, uint32_t ct) const;
    std::string cycle_nodes_to_string(const RTM_NEGATIVE_CYCLE &cycle) const;
    static uint32_t modulo_1000(uint32_t id) { return id % 1000; }

    // Super clock transfers.
    void assign_rdg_nodes_to_super_cts(const RTM_DOMAIN_MGR &domain_mgr);
    uint32_t get_num_superct() const { return m_num_superct; }
    SUPER_CT_ID get_super_ct_of_rdg_node(uint32_t rdg_node_id) const;
    ZTL_BOOL_VECTOR get_super_cts_of_rdg_node(int32_t rdg_node_id) const;
    bool is_rdg_node_in_super_ct(uint32_t rdg_node_id, int super_ct) const
    {
        RTM_ASSERT(rdg_node_id < m_rdg_node_to_super_ct.size());
        const int sct = m_rdg_node_to_super_ct[rdg_node_id];
        if (sct == super_ct || static_cast<RDG_NODE_ID>(rdg_node_id) == m_host_node_id)
            return true;
        return sct == SUPER_CT_MULTI && is_in_multi_set(rdg_node_id, super_ct);
    }
    const std::vector<int32_t> &get_rdg_nodes_of_super_ct(int super_ct) const;
    // The node ids of a super clock transfer (-1: every dual-graph node id in order).
    struct SCT_NODE_RANGE
    {
        struct ITERATOR
        {
            const int32_t *m_list;
            int32_t m_pos;
            int32_t operator*() const { return m_list ? m_list[m_pos] : m_pos; }
            ITERATOR &operator++()
            {
                ++m_pos;
                return *this;
            }
            bool operator!=(const ITERATOR &o) const { return m_pos != o.m_pos; }
        };
        const int32_t *m_list;
        int32_t m_size;
        ITERATOR begin() const { return {m_list, 0}; }
        ITERATOR end() const { return {m_list, m_size}; }
        size_t size() const { return static_cast<size_t>(m_size); }
    };
    SCT_NODE_RANGE get_sct_node_range(int super_ct) const
    {
        if (super_ct == RBF_EDGE::ALL_CLOCK_TRANSFERS)
            return {nullptr, static_cast<int32_t>(get_num_nodes())};
        const std::vector<int32_t> &nodes = get_rdg_nodes_of_super_ct(super_ct);
        return {nodes.data(), static_cast<int32_t>(nodes.size())};
    }
    int32_t get_super_ct_local_index(int super_ct, uint32_t rdg_node_id) const;
    const std::vector<uint64_t> &get_super_cts_sorted_by_size() const { return m_super_cts_sorted_by_size; }
    void mark_edge_super_cts_dirty(const RBF_EDGE &edge) { mark_edge_super_cts_dirty(edge, m_dirty_super_cts); }
    // The same marks set in another vector (of m_num_superct bits).
    void mark_edge_super_cts_dirty(const RBF_EDGE &edge, ZTL_BOOL_VECTOR &dirty) const;
    bool is_super_ct_dirty(int super_ct) const;
    void set_all_super_cts_dirty(bool dirty);
    void compute_edge_super_cts();
    void clear_edge_super_cts();
    const std::vector<int16_t> &get_edge_super_cts() const { return m_edge_super_ct; }
    void switch_to_super_cts(const RTM_DOMAIN_MGR &domain_mgr, bool convert);
    bool is_using_super_cts() const { return m_using_super_cts; }
    void recalculate_weights(const RTM_RETIMING_SOLUTION &solution);

    // Negative cycles.
    void get_negative_cycle_super_cts(const RTM_NEGATIVE_CYCLE &cycle, ZTL_BOOL_VECTOR &super_cts) const;
    RTM_SLACK get_max_slack_of_negative_cycle(const RTM_NEGATIVE_CYCLE &cycle, int *out_super_ct = nullptr) const;
    void dump_negative_cycle(const RTM_NEGATIVE_CYCLE &cycle) const;

    // Dumps and statistics (rtm_constraint_graph_dump.cpp).
    // Text dump ("rcgdmp") and, with RTM_DUMP_GRAPHS_IN_DOT_FORMAT, Graphviz dump ("rcgdot").
    bool dump(const FIO_PATH &path) const;
    // One line of the incremental Graphviz file (open with RTM_DUMP_GRAPHS and
    // RTM_DUMP_GRAPHS_IN_DOT_FORMAT); nothing when it is not open.
    void print_dot_edge(const RBF_EDGE &edge) const;
    bool is_dot_stream_open() const { return m_dot_stream != nullptr; }
    void print_constraint_edges(const std::vector<int32_t> &edge_ids) const;
    void dump_internal_stats() const;

private:
    friend class RBF_EDGE_LIST;
    friend class RBF_EDGE_LIST_ITERATOR;

    void common_setup();
    void open_dot_stream();
    void close_dot_stream();
    bool is_in_multi_set(uint32_t rdg_node_id, int super_ct) const;
    template <class PRED>
    RBF_EDGE *find_in_list(RBF_EDGE_LIST &list, uint32_t key, uint32_t other, PRED &&pred);

    const RTM_DUAL_GRAPH &m_dual_graph;
    RDG_NODE_ID m_host_node_id;
    RBF_EDGE_LIST m_bf_src_edges;
    RBF_EDGE_LIST m_bf_dst_edges;
    std::vector<std::unique_ptr<RBF_EDGE[]>> m_pages;
    std::set<uint32_t> m_free_ids;
    uint32_t m_next_id = 0;
    RTM_DONT_TOUCH_MGR *m_dont_touch_mgr;
    RBF_EDGE_INFO_MAP *m_edge_info;
    int32_t m_iteration = 0;
    ZTL_HASH_LITE<uint32_t, RTM_ATOM_SET> m_constraint_atoms;
    RTM_HISTOGRAM m_heuristic_error_histogram;
    std::unique_ptr<RTM_LONG_PATH_INFO> m_broken_long_paths;
    std::vector<HEURISTIC_SETUP_CONSTRAINTS_COUNT_TYPE> m_rdg_node_to_heuristic_setup_count;

    std::vector<ZTL_BOOL_VECTOR> m_relevant_cts;

    uint32_t m_num_superct = 0;
    std::vector<int16_t> m_rdg_node_to_super_ct;
    ZTL_HASH_LITE<uint32_t, ZTL_BOOL_VECTOR> m_rdg_node_to_multi_super_cts;
    std::vector<std::vector<int32_t>> m_super_ct_to_rdg_nodes;
    std::vector<std::pair<int32_t, int32_t>> m_rdg_node_to_super_ct_local_index;
    ZTL_HASH_LITE<uint32_t, std::vector<std::pair<int32_t, int32_t>>> m_rdg_node_to_multi_super_ct_local_index;
    std::vector<uint64_t> m_super_cts_sorted_by_size;
    ZTL_BOOL_VECTOR m_dirty_super_cts;
    std::vector<int16_t> m_edge_super_ct;
    bool m_using_super_cts = false;
    // The incremental Graphviz file, when open.
    std::unique_ptr<std::ostream> m_dot_stream;

    bool insert_or_update_hold(const RBF_EDGE &record, RBF_EDGE **out_edge);
    void sort_queued_constraints();
    void insert_queued_hold(RTM_HOLD *hold, uint64_t *counter);
    // Direct insertion of a non-timing edge (no queue): an equal edge is the result.
    RBF_EDGE *add_direct_edge(uint32_t src, uint32_t dst, int32_t weight, RBF_EDGE::EDGE_TYPE type, int32_t edge1,
                              int32_t edge2, bool *is_new = nullptr);
    RDG_NODE_ID checked_host_node_id() const;
    // The queued records, in the order of rbf_queued_edge_info_less, after sort_queued_constraints;
    // null at the end. Each list (the threads' and m_queued) is sorted on its own and the lists are
    // merged as the records are taken, so they are never gathered into one array.
    const RBF_QUEUED_EDGE_INFO *next_queued_constraint();
    // (next, end) of each sorted list not yet used up.
    using QUEUE_MERGE = std::vector<std::pair<const RBF_QUEUED_EDGE_INFO *, const RBF_QUEUED_EDGE_INFO *>>;
    // The smallest head of the lists (the lower list first among equal records), taken; null when
    // every list is used up.
    static const RBF_QUEUED_EDGE_INFO *next_merged(QUEUE_MERGE &heads);
    // Drops the queued records once they are taken.
    void release_queued_constraints();
    std::vector<RBF_QUEUED_EDGE_INFO> m_queued;
    std::vector<std::vector<RBF_QUEUED_EDGE_INFO>> m_sorted_queues;
    // The merge of m_sorted_queues.
    QUEUE_MERGE m_merge_heads;

    // ---- Setup records inserted on several threads (rtm_constraint_graph_timing.cpp). The sorted
    // records are cut into ranges of source nodes; a first pass over each range counts the new
    // edges it will make, which fixes the ids each range hands out; a second pass inserts each
    // range into the source lists, exactly as one thread would in the same order, and keeps what
    // would touch shared state; a third links the new edges into the destination lists in id
    // order, by ranges of destination nodes. Edge ids, lists and values equal those of the serial
    // insertion.
    struct TIMING_INSERT_PART;
    // False when the insertion is left to the serial loop (one thread, few records, traces on,
    // free ids).
    bool insert_queued_timing_in_parallel(std::vector<uint64_t> &num_new_edges);
    bool add_or_update_timing_constraint(uint32_t src, uint32_t dst, int32_t weight, RBF_EDGE::EDGE_TYPE type,
                                         int32_t edge1, int32_t edge2, RBF_EDGE **out_edge, const RTM_SLACK &slack,
                                         int32_t super_ct, const RTM_ATOM_LIST *atoms, TIMING_INSERT_PART *part);
    // Counts an inserted or updated setup edge in its super clock transfer.
    static void count_timing_edge(std::vector<uint64_t> &num_new_edges, const RBF_EDGE &edge);
    // The setup edge find_edge_matching_type would find, without touching the lists.
    const RBF_EDGE *find_setup_edge(uint32_t src, uint32_t dst, int32_t weight, int16_t super_ct) const;
    // Records queued on worker threads, a list per thread (each sorted apart, then merged).
    struct THREAD_QUEUES;
    std::unique_ptr<THREAD_QUEUES> m_thread_queues;
    bool m_queueing = false;
};

// ---- Edge iterators over one part of the graph (the whole graph or one super clock transfer) ----

// Constraint edges. Whole-graph form: every edge id [0, n) in id order (get_edge gives null for a
// free id). Node form: the source lists of the part's nodes, keeping edges whose ends both belong.
class CONSTRAINT_EDGE_ITERATOR
{
public:
    static CONSTRAINT_EDGE_ITERATOR make_whole_graph(const RTM_CONSTRAINT_GRAPH &g, bool at_end);
    static CONSTRAINT_EDGE_ITERATOR make_for_nodes(const RTM_CONSTRAINT_GRAPH &g, int component,
                                                   const int32_t *begin, const int32_t *end);
    static CONSTRAINT_EDGE_ITERATOR make_end(const RTM_CONSTRAINT_GRAPH &g, int component, const int32_t *end);
    // begin / end of one part (component -1: the whole graph).
    static CONSTRAINT_EDGE_ITERATOR begin(const RTM_CONSTRAINT_GRAPH &g, int component);
    static CONSTRAINT_EDGE_ITERATOR end(const RTM_CONSTRAINT_GRAPH &g, int component);
    virtual ~CONSTRAINT_EDGE_ITERATOR() = default;
    CONSTRAINT_EDGE_ITERATOR(const CONSTRAINT_EDGE_ITERATOR &) = default;
    CONSTRAINT_EDGE_ITERATOR &operator=(const CONSTRAINT_EDGE_ITERATOR &) = default;

    virtual void first();
    virtual void skip_exhausted_nodes();
    virtual void next();

    const RBF_EDGE *get_edge() const;
    CONSTRAINT_EDGE_ITERATOR &operator++();
    bool operator!=(const CONSTRAINT_EDGE_ITERATOR &o) const;
    bool all_components() const { return m_component == RBF_EDGE::ALL_CLOCK_TRANSFERS; }

protected:
    CONSTRAINT_EDGE_ITERATOR() = default;
    bool accept(const RBF_EDGE &e) const;

    int32_t m_component = -1;
    const int32_t *m_node_it = nullptr;
    const int32_t *m_node_end = nullptr;
    RBF_EDGE_LIST_ITERATOR m_rbf_edge_it;
    RBF_EDGE_LIST_ITERATOR m_rbf_edge_it_end;
    int32_t m_edge_id = 0;
    int32_t m_end_edge_id = 0;
    const RTM_CONSTRAINT_GRAPH *m_graph = nullptr;
};

// The same, always over a super clock transfer's node list.
class SUPER_CT_CONSTRAINT_EDGE_ITERATOR : public CONSTRAINT_EDGE_ITERATOR
{
public:
    SUPER_CT_CONSTRAINT_EDGE_ITERATOR(const RTM_CONSTRAINT_GRAPH &g, int super_ct);
    static SUPER_CT_CONSTRAINT_EDGE_ITERATOR make_end(const RTM_CONSTRAINT_GRAPH &g, int super_ct);
    void first() override;
    void next() override;

private:
    SUPER_CT_CONSTRAINT_EDGE_ITERATOR() = default;
};

// Dual-graph edges of one part: whole graph in record order, or the out-edges of the part's nodes
// whose both ends belong.
class RDG_EDGE_ITERATOR
{
public:
    RDG_EDGE_ITERATOR(const RTM_CONSTRAINT_GRAPH &g, int component, bool at_end = false);
    virtual ~RDG_EDGE_ITERATOR() = default;
    RDG_EDGE_ITERATOR(const RDG_EDGE_ITERATOR &) = default;
    RDG_EDGE_ITERATOR &operator=(const RDG_EDGE_ITERATOR &) = default;

    virtual void first();
    virtual void next();
    void skip_exhausted_nodes();

    const RDG_EDGE &operator*() const;
    const RDG_EDGE *operator->() const { return &**this; }
    RDG_EDGE_ITERATOR &operator++();
    bool operator!=(const RDG_EDGE_ITERATOR &o) const;
    bool all_components() const { return m_component == RBF_EDGE::ALL_CLOCK_TRANSFERS; }

protected:
    void load_node_range();

    int32_t m_component = -1;
    const int32_t *m_node_it = nullptr;
    const int32_t *m_node_end = nullptr;
    uint32_t m_rdg_edge_id_it = 0;
    uint32_t m_rdg_edge_id_it_end = 0;
    const RDG_EDGE *m_whole_it = nullptr;
    const RTM_DUAL_GRAPH *m_dual_graph = nullptr;
    const RTM_CONSTRAINT_GRAPH *m_graph = nullptr;
};

class SUPER_CT_RDG_EDGE_ITERATOR : public RDG_EDGE_ITERATOR
{
public:
    SUPER_CT_RDG_EDGE_ITERATOR(const RTM_CONSTRAINT_GRAPH &g, int super_ct, bool at_end = false);
    static SUPER_CT_RDG_EDGE_ITERATOR make_end(const RTM_CONSTRAINT_GRAPH &g, int super_ct)
    {
        return SUPER_CT_RDG_EDGE_ITERATOR(g, super_ct, true);
    }
    void first() override;
    void next() override;
};

struct SUPER_CT_RDG_EDGE_RANGE
{
    SUPER_CT_RDG_EDGE_ITERATOR m_begin;
    SUPER_CT_RDG_EDGE_ITERATOR m_end;
    SUPER_CT_RDG_EDGE_ITERATOR begin() const { return m_begin; }
    SUPER_CT_RDG_EDGE_ITERATOR end() const { return m_end; }
};
SUPER_CT_RDG_EDGE_RANGE make_super_ct_rdg_edge_range(const RTM_CONSTRAINT_GRAPH &g, int super_ct);
