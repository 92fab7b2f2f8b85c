// Restriction rules of the retiming-aware prediction that search the host's timing netlist:
// implied restrictions next to don't-touch nodes (logic that can take registers from one side
// only) and the DSP compressor (the nodes of a DSP block behind its first register stage, which
// the prediction's constraint graph leaves out). The searches work on a small view of the
// prediction (which nodes are restricted, which are logic cells, which edges count), so that they
// can be run on any netlist; RTM_RACAD_RETIMING_PREDICTION wires them into its rule order.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

class TDB_NETLIST;
class TDB_NODE;
class TDB_EDGE;

// Kinds of an implied restriction.
enum RACAD_IMPLIED_KIND : int { RACAD_IMPLIED_FORWARD_ONLY = 0, RACAD_IMPLIED_BACKWARD_ONLY = 1, RACAD_IMPLIED_DONT_TOUCH = 2 };

// What the implied-restriction searches need to know of the prediction.
struct RACAD_IMPLIED_SEARCH_VIEW {
    const TDB_NETLIST *netlist = nullptr;
    // The restriction query calls the node don't touch, or it is a zero-limit vlat register.
    std::function<bool(uint32_t)> is_restricted;
    // A non-keeper node of a logic cell (LUT).
    std::function<bool(const TDB_NODE *)> is_logic;
    bool search_all_luts = false;
};

// Marks node with kind (0 or 1) in map: an absent node gets it, the other one-sided kind becomes 2.
// True when the node was not in the map before.
bool racad_mark_implied_kind(std::unordered_map<uint32_t, int> &map, uint32_t node, int kind);

// The parallel search: from every start node, forward over fan-out edges (a logic node with more
// than one data fan-in edge is flagged backward only) and backward over data fan-in edges (more
// than one fan-out edge: forward only), both searches at once, each visiting a node once. The
// map is emptied and filled from the flags (both flags: kind 2).
void racad_run_implied_restriction_finder(const RACAD_IMPLIED_SEARCH_VIEW &view, const std::vector<uint8_t> &start,
                                          std::unordered_map<uint32_t, int> &map);

// The serial search from one node: direction 0 follows fan-out edges and marks kind 1, 1 follows
// data fan-in edges and marks kind 0. visited is the caller's set of this start (one byte per
// node): a node reached along several paths is examined once, so a combinational cycle ends the
// search. Returns the marks made.
int racad_mark_implied_lut_restrictions(const RACAD_IMPLIED_SEARCH_VIEW &view, uint32_t node, int direction,
                                        std::unordered_map<uint32_t, int> &map, std::vector<uint8_t> &visited);

// The depth-limited register search: keepers reached through at most max_depth combinational
// nodes are marked (direction 0: fan-out side, kind 0; otherwise fan-in side, kind 1), whatever
// their own restrictions. Counted once per path. Returns the marks made.
int racad_mark_implied_restrictions_from_dont_touch(const TDB_NETLIST &netlist, uint32_t node, int direction,
                                                    int max_depth, int depth, std::unordered_map<uint32_t, int> &map);

// A data edge the restriction searches follow: valid and not a clock fan-in edge.
bool racad_is_search_edge(const TDB_EDGE *edge);
// The driver of a node's only valid fan-in edge (any kind); null with none or several.
const TDB_NODE *racad_single_fanin_source(const TDB_NETLIST &netlist, const TDB_NODE *node);
// Data fan-in / fan-out edges of a node as the searches count them.
int racad_data_fanin_count(const TDB_NODE *node);
int racad_fanout_count(const TDB_NODE *node);

// The DSP compressor's record: the nodes of DSP cells behind their first register stage
// (internal, left out of the constraint graph) and the first-level DSP registers.
struct RACAD_DSP_COMPRESSOR {
    std::vector<uint8_t> m_internal;        // byte per host node
    std::vector<uint32_t> m_first_level_regs; // host node ids in id order
    bool m_loaded = false;
    bool loaded() const { return m_loaded; }
    bool is_internal(uint32_t node) const { return m_loaded && node < m_internal.size() && m_internal[node] != 0; }
    void clear()
    {
        m_internal.clear();
        m_first_level_regs.clear();
        m_loaded = false;
    }
};

// Counts of one compressor run (also printed to the debug log).
struct RACAD_DSP_COMPRESSOR_COUNTS {
    uint32_t dsp_nodes = 0, reached = 0, input_boundary = 0, output_boundary = 0;
};

// Fills the record from the netlist. is_dsp: the node's atom is a MAC (the host's test by default).
// call_number names the dump files (RTM_RACAD_DSP_COMPRESSOR_DUMP).
RACAD_DSP_COMPRESSOR_COUNTS racad_find_dsp_nodes_and_edges(const TDB_NETLIST &netlist, RACAD_DSP_COMPRESSOR &record,
                                                          int call_number,
                                                          const std::function<bool(const TDB_NODE *)> &is_dsp = {});

// The enter restriction of a register at a variable-latency border: -1 none, 0 the register
// behaves as don't touch, else the latency limit times the clock requirement of its first timed
// edge. The limit comes from the instance's add_pipelining / add_pipelining_max assignments (both
// set and both >= 0: the smaller, else the larger; none: 0), -1 standing for default_limit.
// requirement is 0x7fffffff when the register has no timed edge. A product beyond the 32-bit range
// is held at 0x7ffffffe, the largest limit below the no-slack value, so that a large limit never
// wraps into a tight or negative one.
int32_t racad_vlat_restriction(bool has_add_pipelining, int32_t add_pipelining, bool has_add_pipelining_max,
                               int32_t add_pipelining_max, int32_t default_limit, int32_t requirement);

// Traversal modes of the bounded-register-group finder: fan-out edges only, timing fan-in edges
// only, or both (a register turns the search round: from a register reached going forward the
// search goes on backward into the logic it came from, and the other way round).
enum RACAD_TRAVERSAL : int { TRAVERSE_FORWARD = 0, TRAVERSE_BACKWARD = 1, TRAVERSE_BOTH = 2 };

// What the bounded-register-group finder needs to know of the prediction.
struct RACAD_BOUNDED_GROUP_VIEW {
    const TDB_NETLIST *netlist = nullptr;
    // The restriction query calls the keeper don't touch, or it is a zero-limit vlat register.
    std::function<bool(uint32_t)> is_restricted;
    // The skip analysis skips the edge (every mode).
    std::function<bool(const TDB_EDGE *)> skip_edge;
    // The constraint graph leaves the edge out (mode TRAVERSE_BOTH only).
    std::function<bool(const TDB_EDGE *)> graph_skips_edge;
};

// The logic between registers: from a start node, the combinational nodes reached over timing
// edges and the keepers that bound them (source registers: the logic is entered from them going
// forward; destination registers: reached going forward). One finder serves every start of one
// rule run: it numbers the groups it finds and remembers the group of every (node, status) it
// committed, so that each group is found once. With early exit a search is abandoned as soon as
// it meets a keeper that is not restricted; its nodes are then remembered under index -2.
class RACAD_BOUNDED_REGS_GROUP_FINDER
{
public:
    // Status of a node within a group.
    enum STATUS : uint8_t { COMB = 0, SOURCE = 1, DESTINATION = 2, BOTH = 3 };

    RACAD_BOUNDED_REGS_GROUP_FINDER(int mode, bool early_exit, RACAD_BOUNDED_GROUP_VIEW view);
    // True for a new group (its index in group_idx); false when the start belongs to a known group
    // (that group's index) or the search was abandoned (-2). start_direction is used in mode
    // TRAVERSE_BOTH only, where the start must be a keeper; the lists are emptied first.
    bool find_bounded_regs_group(uint32_t start, std::vector<uint32_t> &src_registers,
                                 std::vector<uint32_t> &dst_registers, std::vector<uint32_t> &comb_nodes,
                                 int32_t &group_idx, int start_direction = TRAVERSE_FORWARD);
    int32_t num_groups() const { return m_next_group_idx; }

private:
    using LOCAL_MAP = std::vector<std::pair<uint32_t, uint8_t>>; // (node, status) in visiting order
    void commit_bounded_regs_group(const LOCAL_MAP &local, int32_t group_idx, std::vector<uint32_t> *src_registers,
                                   std::vector<uint32_t> *dst_registers, std::vector<uint32_t> *comb_nodes);
    static uint64_t key(uint32_t node, uint8_t status) { return (static_cast<uint64_t>(node) << 2) | status; }

    int m_mode;
    bool m_early_exit;
    RACAD_BOUNDED_GROUP_VIEW m_view;
    std::unordered_map<uint64_t, int32_t> m_visited_tdb_nodes_group_idx;
    int32_t m_next_group_idx = 0;
};
