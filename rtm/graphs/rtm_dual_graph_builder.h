// RTM_DUAL_GRAPH_BUILDER: fills an RTM_DUAL_GRAPH from the netlist view, the slot manager and the
// restriction data of one run. Before any search it classes every node and edge of the view
// (useless node; unvisitable, strongly connected, skipped and non-retimable edge) into flat byte
// vectors that the emitter-accepter search reads; it computes the register numbers of every slot
// (count, capacity, minimum) and turns committed emitter-accepter sets into dual-graph nodes and
// edges in a fixed order, with their variable-latency marks and their constant don't-touch
// reasons. Also here: the retimability predicates of the same stretch (unvisitable edges, the
// variable-latency kind of a skipped edge, variable-latency boundary keepers, single-clock RAM
// bridge nodes, nodes fed by a single block slot).
//
// The search that discovers the emitter-accepter sets is a separate component: it hands its
// committed sets to the builder in an EA_SEARCH_SCRATCH (two maps keyed by the set's key keeper,
// one for sets found from an emitter, one for sets found from an accepter).
//
// Users: the flow-state initialisation of the main retimer, the retiming-aware prediction (racad
// mode) and depopulation, each with a graph of its own. One builder per build.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "h/ztl_hash_lite_sys.h"
#include "h/ztl_hash_set_lite_sys.h"
#include "graphs/rtm_dual_graph.h"
#include "netlist/rtm_rnl_netlist.h"

class CDB_ATOM_NODE;
class HDB_INSTANCE_NAME;
class RTM_ADD_PIPELINING_GROUP_MAP;
class RTM_RAM_RW_LATENCY_INFO;
class RTM_DONT_TOUCH_MGR;
class RTM_HIPI_SLOT_MGR;
class RTM_NODE_CAPACITY;
class RTM_SKIP;
class RTM_SYNCHRONIZER;
class RTM_VARIABLE_LATENCY;
class RTM_VLAT_INFO;
class RTM_ZSF;
struct EA_SET;
struct EA_SET_KEY;
struct PRL_DUAL_GRAPH_CONTEXT;

// Search directions of the emitter-accepter traversal.
inline constexpr int FORWARD_TRAVERSAL = 0;
inline constexpr int BACKWARD_TRAVERSAL = 1;

// Don't-touch reasons written by the builder.
inline constexpr int RTM_DT_REASON_UNVISITABLE_EA = 33;
inline constexpr int RTM_DT_REASON_CONSTANT = 34;
inline constexpr int RTM_DT_REASON_SCC_EA = 45;
inline constexpr int RTM_DT_REASON_SPECIAL_OTERM = 46;
inline constexpr int RTM_DT_REASON_USELESS_NODE_1 = 51;
inline constexpr int RTM_DT_REASON_USELESS_NODE_2 = 52;

// ---- retimability predicates
// Into a register: the edge is not synchronous data (clock or asynchronous input); otherwise the
// edge's scc flag.
bool is_unvisitable_rtm_edge(const RTM_EDGE *edge, const RTM_NETLIST &nl);
bool is_unvisitable_tdb_edge(const TDB_EDGE *edge, const TDB_NETLIST &nl);
bool is_unvisitable_rnl_edge(RNL_EDGE edge, const RTM_RNL_NETLIST &view);
// The node's flag word has a register-kind bit (0x1c000).
bool rnl_node_has_register_kind_bits(RNL_NODE node);
// The register capacity of the dual-graph edge of the node's slot (the slot of which the node is
// the keeper site); a slot without a dual-graph edge is an internal error.
int8_t rtm_get_slot_rdg_edge_capacity(RNL_NODE node, const RTM_DUAL_GRAPH &graph, const RTM_HIPI_SLOT_MGR &mgr);
// The record exists and its flag word has none of the bits of mask, cut and scc.
bool tdb_record_flags_clear(const TDB_EDGE *edge, uint32_t mask);
bool tdb_record_flags_clear(const TDB_NODE *node, uint32_t mask);

// The skip decision the dual-graph search uses on a walked edge: a clock-as-data arc inside a
// block while RTM_SKIP_CLK_AS_DATA_IN_NON_FF_IN_SKIP_DUAL_GRAPH is on (outputs untouched), else
// the skip checker's decision with the extended-cut check on and the worst-case-slack check on
// while extended-cut transfers are not in use for the run.
bool rtm_skip_is_skip_edge(const RTM_SKIP &skip, RNL_EDGE edge, bool *is_variable_latency = nullptr,
                           bool *is_deadend = nullptr);
// Variable-latency kind (RDG_VLAT_TYPE; NO_VLAT for none) of a skipped variable-latency edge met
// going in direction dir.
int get_vlat_type_of_skipped_edge(RNL_EDGE edge, int dir, const RTM_SKIP &skip, const RTM_HIPI_SLOT_MGR &mgr);
int get_ram_vlat_type_of_edge(RNL_EDGE edge, int dir, const RTM_HIPI_SLOT_MGR &mgr);
// Whether the node's edges on one side (fanout_side: fan-out edges; else own-kind fan-ins) all
// end in dead ends or one of them has variable latency; true for a side without edges.
bool node_has_vlat_edge(RNL_NODE node, const RTM_RNL_NETLIST &view, const std::vector<uint8_t> &is_skipped_edge,
                        const std::vector<uint8_t> &is_non_retimable_edge, const RTM_SKIP &skip, bool fanout_side);
// A register keeper of an FF or RE slot that borders a variable-latency region.
bool is_vlat_boundary_keeper(RNL_NODE keeper, int anchor_id, const RTM_RNL_NETLIST &view,
                             const std::vector<uint8_t> &is_skipped_edge,
                             const std::vector<uint8_t> &is_non_retimable_edge, const RTM_SKIP &skip,
                             const RTM_HIPI_SLOT_MGR &mgr);
// Only while RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS is on: exactly one fan-out and one
// own-kind fan-in edge, both inside a RAM.
bool is_single_clock_ram_bridge_node(RNL_NODE node, const RTM_HIPI_SLOT_MGR &mgr);
// A register atom whose register output feeds only LUTRAM data or address ports.
bool rtm_atom_feeds_only_lutram_ports(const CDB_ATOM_NODE *atom);
// The dual-graph node has one incoming edge, whose slot is a buried slot of a RAM, LUTRAM or MAC
// block, or a routing-element slot of a register that feeds only LUTRAM ports.
bool rdg_node_is_fed_by_single_block_slot(const RDG_NODE &node, const RTM_DUAL_GRAPH &graph,
                                          const RTM_HIPI_SLOT_MGR &mgr);
// The constant don't-touch rule of a new dual-graph node with emitter list e and accepter list a.
void rdg_node_mark_constant_dont_touch(const RDG_NODE &node, RTM_DONT_TOUCH_MGR &dt_mgr, const RTM_DUAL_GRAPH &graph,
                                       const RTM_HIPI_SLOT_MGR &mgr, const std::vector<uint32_t> &e,
                                       const std::vector<uint32_t> &a);
// Records a variable-latency edge of an IN_VLAT or OUT_VLAT node in the vlat info.
void add_vlat_edge_to_info(RTM_VLAT_INFO *vlat_info, const RDG_NODE &node, RNL_EDGE edge, int vlat_type);

// The add-pipelining group of a register's instance: false unless RTM_SUPPORT_ADD_PIPELINING is
// on and the instance carries an ADD_PIPELINING value of at least 1; the group is the instance's
// ADD_PIPELINING_GROUP (add_pipelining_group_name).
bool get_add_pipelining_group(const RTM_ZSF *zsf, const HDB_INSTANCE_NAME *instance, int32_t &value,
                              std::string &group);
// The add-pipelining group name of a register's instance, the one rule for building the groups
// and finding them again: its ADD_PIPELINING_GROUP when set and not empty, else
// "add_pipelining_group_" and the hierarchy path of its parent instance ("add_pipelining_group"
// for an empty path).
std::string add_pipelining_group_name(const RTM_ZSF *zsf, const HDB_INSTANCE_NAME *instance);

// ---- emitter-accepter sets handed over by the search
struct EA_SET_RECORD
{
    std::vector<uint32_t> emitters;  // ascending view node ids
    std::vector<uint32_t> accepters; // ascending view node ids
    std::vector<uint32_t> internals; // ascending view node ids
    uint8_t vlat_flags[4] = {0, 0, 0, 0}; // IN_VLAT, OUT_VLAT, RAM_READ_VLAT, RAM_WRITE_VLAT
    std::vector<std::pair<uint32_t, int>> vlat_edge_vec; // (view edge id, vlat type 0..3)
    bool hit_unvisitable = false;
    bool hit_scc = false;
    bool empty() const { return emitters.empty() && accepters.empty(); }
};

struct EA_SEARCH_SCRATCH
{
    // [0]: sets keyed by an emitter, [1]: sets keyed by an accepter (from_accepters).
    std::map<uint32_t, EA_SET_RECORD> committed[2];
    // Sorts the record's lists and stores it under its key.
    void commit(uint32_t key, bool from_accepters, EA_SET_RECORD record);
    size_t committed_count() const { return committed[0].size() + committed[1].size(); }
};

// Register numbers of one slot.
struct RDG_EDGE_PARAMS
{
    uint32_t slot_id = UINT32_MAX;
    int count = 0;
    int capacity = 0;
    int min = 0;
    bool valid = false;
    bool is_valid() const { return valid; }
};

class RTM_DUAL_GRAPH_BUILDER
{
public:
    RTM_DUAL_GRAPH_BUILDER(RTM_DUAL_GRAPH *rdg, const RTM_VARIABLE_LATENCY *variable_latency,
                           const RTM_SYNCHRONIZER *synchronizer, const RTM_SKIP *skip, RTM_DONT_TOUCH_MGR *dt_mgr,
                           const RTM_ZSF *zsf, const RTM_NODE_CAPACITY *node_capacity,
                           const RTM_HIPI_SLOT_MGR *hipi_slot_mgr, bool racad_mode, bool depopulation_mode,
                           RTM_VLAT_INFO *vlat_info, std::vector<int> *node_map, bool early_retime_mode,
                           const RTM_ADD_PIPELINING_GROUP_MAP *add_pipelining_mgr);
    RTM_DUAL_GRAPH_BUILDER(const RTM_DUAL_GRAPH_BUILDER &) = delete;
    RTM_DUAL_GRAPH_BUILDER &operator=(const RTM_DUAL_GRAPH_BUILDER &) = delete;

    // Sizes and fills the five classification vectors (one pass over nodes, one over edges).
    void classify_netlist();
    // Builds the graph from the committed sets of the search: classification, edge parameters,
    // construction, statistics.
    void build_dual_graph(const ZTL_HASH_SET_LITE<uint32_t> *dt_node_set, EA_SEARCH_SCRATCH &scratch);
    // Builds the graph from the netlist view: the parallel discovery (new_flow, needs the node
    // set, which it fills with the special-oterm nodes) or the serial one (old_flow; the set, when
    // given, gets a copy of them). Defined in rtm_ea_discovery.cpp.
    void build_dual_graph(ZTL_HASH_SET_LITE<uint32_t> *dt_node_set, bool new_flow);
    void new_flow(ZTL_HASH_SET_LITE<uint32_t> *dt_node_set);
    void old_flow(ZTL_HASH_SET_LITE<uint32_t> *dt_node_set);
    // The end of both builds: the prediction's graph dump "dual_graph_racad_<n>" (with
    // RTM_RACAD_DUMP_GRAPHS in racad mode; n counts the process's dumps from 1) and the node and
    // edge statistics.
    void finish_build() const;
    // Parallel discovery steps: the node and edge checks, then the search from every start keeper.
    void prl_find_all_accepter_emitter_accepter_sets(PRL_DUAL_GRAPH_CONTEXT &context);

    // The emitter-accepter walk (rtm_ea_traversal.cpp). find_ea_set_from_keeper: true when the set
    // was grown completely, false when it met a node a committed set owns. traverse_from_keeper:
    // true for a clean set, false when an scc or unvisitable edge was met.
    bool find_ea_set_from_keeper(PRL_DUAL_GRAPH_CONTEXT &context, EA_SET *out_ea_set, RNL_NODE start_keeper_node,
                                 int start_dir) const;
    bool traverse_from_keeper(RNL_NODE start_keeper_node, std::vector<uint32_t> &emitters,
                              std::vector<uint32_t> &accepters, int starting_mode,
                              ZTL_HASH_LITE<uint32_t, uint8_t> &visited, uint8_t vlat_flags[4], bool &hit_scc);
    static EA_SET_KEY make_ea_set_key(const EA_SET &set);
    bool has_node_map() const { return m_node_map != nullptr; }
    // Sets found by the last discovery (committed sets, or rounds of the serial flow).
    uint64_t num_ea_sets() const { return m_num_ea_sets; }
    RTM_HIPI_SLOT_MGR const *hipi_slot_mgr() const { return m_hipi_slot_mgr; }

    // Moves the committed records into out: emitter-keyed sets by ascending key, then
    // accepter-keyed sets by ascending key.
    void indexify_ea_sets(EA_SEARCH_SCRATCH &scratch, std::vector<EA_SET_RECORD> &out);
    // Params of every node taken as emitter or accepter by some committed set (indexed by view
    // node id) and the number of valid entries.
    std::vector<RDG_EDGE_PARAMS> figure_out_edge_creation_params(const EA_SEARCH_SCRATCH &scratch, size_t &num_valid);
    void compute_edge_params(RNL_NODE keeper, RDG_EDGE_PARAMS &params) const;
    void build_dual_graph_from_ea_sets(const ZTL_HASH_SET_LITE<uint32_t> *dt_node_set, EA_SEARCH_SCRATCH &scratch);

    // Per-keeper edge creation of the serial search.
    RDG_EDGE_ID get_or_add_keeper_edge(RNL_NODE keeper);
    std::vector<RDG_EDGE_ID> keeper_edge_ids(const std::vector<uint32_t> &keeper_ids);
    int record_vlat_edge(RDG_NODE_ID node_id, RNL_EDGE edge, int dir);

    // Marks of a new dual-graph node.
    void mark_vlat_types(RDG_NODE &node, const uint8_t vlat_flags[4], const std::vector<uint32_t> &emitters,
                         const std::vector<uint32_t> &accepters);
    // Side OUT (true) walks the accepters, side IN the emitters.
    void mark_vlat_from_keepers(RDG_NODE &node, const std::vector<uint32_t> &keepers, bool side_out);

    // The view nodes standing for output terminals of DSP and LUTRAM blocks that may not be
    // retimed (and, with RTM_NO_RETIME_ACROSS_LOGIC, of every atom but a simple flip-flop).
    void mark_special_oterm_dont_touches(ZTL_HASH_SET_LITE<uint32_t> &set) const;
    // The RAM read/write latency pairs of single-clock RAM bridge nodes met both ways by the search.
    void add_ram_rw_latency_pairs(RTM_RAM_RW_LATENCY_INFO *info) const;

    const std::vector<uint8_t> &is_useless_node() const { return m_is_useless_node; }
    const std::vector<uint8_t> &is_unvisitable_edge() const { return m_is_unvisitable_edge; }
    const std::vector<uint8_t> &is_scc_edge() const { return m_is_scc_edge; }
    const std::vector<uint8_t> &is_skipped_edge() const { return m_is_skipped_edge; }
    const std::vector<uint8_t> &is_non_retimable_edge() const { return m_is_non_retimable_edge; }
    ZTL_HASH_LITE<uint32_t, int32_t> &forward_sc_ram_map() { return m_forward_sc_ram_map; }
    ZTL_HASH_LITE<uint32_t, int32_t> &backward_sc_ram_map() { return m_backward_sc_ram_map; }

private:
    const RTM_RNL_NETLIST &view() const;
    RNL_NODE view_node(uint32_t id) const;
    uint64_t m_num_ea_sets = 0;

    ZTL_HASH_LITE<uint32_t, int32_t> m_forward_sc_ram_map;
    ZTL_HASH_LITE<uint32_t, int32_t> m_backward_sc_ram_map;
    std::vector<uint8_t> m_is_useless_node;
    std::vector<uint8_t> m_is_unvisitable_edge;
    std::vector<uint8_t> m_is_scc_edge;
    std::vector<uint8_t> m_is_skipped_edge;
    std::vector<uint8_t> m_is_non_retimable_edge;
    RTM_DUAL_GRAPH *m_rdg;
    const RTM_SKIP *m_skip;
    RTM_DONT_TOUCH_MGR *m_dt_mgr;
    const RTM_ZSF *m_zsf;
    const RTM_NODE_CAPACITY *m_node_capacity;
    const RTM_HIPI_SLOT_MGR *m_hipi_slot_mgr;
    bool m_racad_mode;
    bool m_depopulation_mode;
    RTM_VLAT_INFO *m_vlat_info;
    const RTM_VARIABLE_LATENCY *m_variable_latency;
    const RTM_SYNCHRONIZER *m_synchronizer;
    std::vector<int> *m_node_map;
    const RTM_ADD_PIPELINING_GROUP_MAP *m_add_pipelining_mgr;
    bool m_early_retime_mode;
};
