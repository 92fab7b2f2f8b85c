// Atom/timing-netlist mismatch search and repair. The retiming graphs are built from the timing
// netlist alone; where it lacks something the atom netlist has (an input node with no path back
// to the output that drives it, an input node without fan-out, missing arcs inside a cell), the
// two ends of a real connection can land in different dual-graph nodes and be retimed apart.
// find_and_fix_mismatches walks every atom, classifies each input term against the timing
// netlist and repairs what it finds before the first solve: ties (two zero-weight constraints
// that give two dual-graph nodes one retiming value), constant don't-touches (reason 34 plus a
// pin to the host node) and dual-clock don't-touches of block slots (reason 19 or 21 plus a pin
// of the slot); then it ties the dual-graph nodes of every register's and block's timing cell
// together. The searches only read the netlists and the graphs; the repair writes to the
// don't-touch manager and, through RTM_MISMATCH_CONSTRAINTS, to the constraint graph.
// Run by the flow state after the dual graph, the constraint graph and the node don't-touches.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "graphs/rtm_dual_graph.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class RTM_CONSTRAINT_GRAPH;
class RTM_DONT_TOUCH_MGR;
class RTM_HIPI_SLOT_MGR;
class RTM_SKIP;
class TDB_NETLIST;
class TDB_NODE;
namespace HIPI {
class UTIL;
}

// The constraint-graph calls the repair makes. The flow state hands in an adapter over its
// RTM_CONSTRAINT_GRAPH; every call maps one to one onto the graph's member of the same name.
class RTM_MISMATCH_CONSTRAINTS
{
public:
    virtual ~RTM_MISMATCH_CONSTRAINTS() = default;
    // r(b) - r(a) <= 0 and r(a) - r(b) <= 0 (type TIED); the edges only label the constraints.
    virtual void add_zero_weight_tie(RDG_NODE_ID a, RDG_NODE_ID b, RDG_EDGE_ID edge_a, RDG_EDGE_ID edge_b) = 0;
    // Pins the node to the host node.
    virtual void add_node_unmovable_constraint(RDG_NODE_ID node) = 0;
    // Pins the dual-graph edge of the slot.
    virtual void add_slot_unmovable_constraint(int32_t hipi_slot_id) = 0;
    // Parallel mode: constraints are queued until add_queued_constraints_non_timing sorts and
    // inserts them.
    virtual void start_queueing_constraints() = 0;
    virtual void add_queued_constraints_non_timing() = 0;
};

// The repair's constraint calls made on the run's constraint graph.
class RTM_MISMATCH_GRAPH_CONSTRAINTS final : public RTM_MISMATCH_CONSTRAINTS
{
public:
    explicit RTM_MISMATCH_GRAPH_CONSTRAINTS(RTM_CONSTRAINT_GRAPH &graph) : m_graph(graph) {}
    void add_zero_weight_tie(RDG_NODE_ID a, RDG_NODE_ID b, RDG_EDGE_ID edge_a, RDG_EDGE_ID edge_b) override;
    void add_node_unmovable_constraint(RDG_NODE_ID node) override;
    void add_slot_unmovable_constraint(int32_t hipi_slot_id) override;
    void start_queueing_constraints() override;
    void add_queued_constraints_non_timing() override;
    // Constraints the queued insertion counted.
    uint64_t get_num_queued_inserted() const { return m_num_queued_inserted; }

private:
    RTM_CONSTRAINT_GRAPH &m_graph;
    uint64_t m_num_queued_inserted = 0;
};

// What every search and repair reads; borrowed, owns nothing.
struct RTM_TDB_ATOM_MISMATCH_CONTEXT
{
    CDB_ATOM_NETLIST *atom_netlist = nullptr;
    TDB_NETLIST *tdb_netlist = nullptr;
    RTM_DONT_TOUCH_MGR *dont_touch_mgr = nullptr;
    RTM_MISMATCH_CONSTRAINTS *constraint_graph = nullptr;
    const RTM_DUAL_GRAPH *dual_graph = nullptr;
    const RTM_SKIP *skip = nullptr;
    // Node kinds, keeper sites and the RNL view.
    const RTM_HIPI_SLOT_MGR *hipi_slot_mgr = nullptr;
    // Per RNL node id, the dual-graph node that holds it as an internal node (-1: none).
    const std::vector<int> *node_map = nullptr;
    // The device's slot utility; null: the current device's.
    const HIPI::UTIL *hipi_util = nullptr;
};

// Term kinds of find_rdg_node and choose_rdg_edge.
inline constexpr int RTM_MISMATCH_TERM_INPUT = 0;
inline constexpr int RTM_MISMATCH_TERM_OUTPUT = 1; // TDB_OPIN_TYPE
inline constexpr int RTM_MISMATCH_TERM_BURIED = 3;

// Dual-graph node id -> the edge that stands for the timing node there (first insert wins).
using RTM_RDG_NODE_TO_EDGE_MAP = std::map<int32_t, RDG_EDGE_ID>;
using RTM_RDG_EDGE_SET = std::set<RDG_EDGE_ID>;

// ---- mapping onto the dual graph (-1: none)
// The timing node's RNL node: a keeper site gives the source (from_src) or destination of its
// slot's edge, any other node its node-map entry; -1 for a null node or handle.
RDG_NODE_ID rtm_mismatch_rdg_node_of_tdb_node(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, const TDB_NODE *node,
                                              bool from_src);
// The RDG node of the nearest source up the node's first own-kind fan-in chain, stopping at an
// output-term node.
RDG_NODE_ID nearest_source_rdg_node(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, const TDB_NODE *node);
RDG_EDGE_ID first_adjacent_rdg_edge(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, RDG_NODE_ID node, bool prefer_out);
bool find_rdg_node(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, const TDB_NODE *node, int term_kind,
                   RTM_RDG_NODE_TO_EDGE_MAP &map, RTM_RDG_EDGE_SET &seen);
RDG_EDGE_ID choose_rdg_edge(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, const TDB_NODE *node, RDG_NODE_ID rdg_node,
                            int term_kind);
RDG_NODE_ID find_substitute_rdg_node(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, const CDB_ATOM_NODE *atom,
                                     bool inputs_first);
void find_rdg_node_in_fanin_cone(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, const CDB_ATOM_NODE *atom,
                                 bool inputs_first, std::set<RDG_NODE_ID> &out);
bool find_all_rdg_nodes_in_cell(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, const CDB_ATOM_NODE *atom,
                                RTM_RDG_NODE_TO_EDGE_MAP &in, RTM_RDG_NODE_TO_EDGE_MAP &buried,
                                RTM_RDG_NODE_TO_EDGE_MAP &out, std::set<const CDB_ATOM_OTERM *> &clocks);

// ---- connectivity tests
bool iterm_reaches_oterm(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, const TDB_NODE *iterm_node,
                         const TDB_NODE *oterm_node);
bool cell_is_internally_connected(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, const CDB_ATOM_NODE *atom);
bool tdb_path_exists(const TDB_NODE *from, const TDB_NODE *to);
bool iterm_may_lack_fanout(const TDB_NODE *node, const CDB_ATOM_ITERM *iterm, const CDB_ATOM_NODE *atom);
bool cell_iterm_may_lack_rdg_node(const TDB_NODE *node, const CDB_ATOM_ITERM *iterm, const CDB_ATOM_NODE *atom);
bool is_dead_end_carry_in(const TDB_NODE *node, const CDB_ATOM_ITERM *iterm, const CDB_ATOM_NODE *atom);
bool is_paired_lutram_iterm(const TDB_NODE *node, const CDB_ATOM_ITERM *iterm);
bool is_constant_driven_lcell(const CDB_ATOM_NODE *atom);
bool is_expected_hipi_input(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, const TDB_NODE *node,
                            const CDB_ATOM_ITERM *iterm, const CDB_ATOM_NODE *atom);
bool is_carry_chain_to_dead_end(const TDB_NODE *node);
bool buried_node_is_connected(const TDB_NODE *node);
bool buried_node_reaches_connected(const TDB_NODE *node, bool forward);
bool is_skipped_buried_node(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, const TDB_NODE *node);

// ---- classification of one input term
enum class RTM_ITERM_CHECK : int { SKIP, CONNECTED, MISMATCH };
struct RTM_ITERM_CHECK_RESULT
{
    RTM_ITERM_CHECK kind = RTM_ITERM_CHECK::SKIP;
    TDB_NODE *itn = nullptr;      // the input term's timing node
    TDB_NODE *otn = nullptr;      // the source output term's timing node
    CDB_ATOM_OTERM *src = nullptr; // the source through the hierarchy
    RDG_NODE_ID rdg_i = -1;
};
RTM_ITERM_CHECK_RESULT classify_iterm(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, const CDB_ATOM_ITERM *iterm,
                                      const CDB_ATOM_NODE *atom);
// Reports an inverted clock input whose clock path is not inverted, and the reverse; repairs
// nothing. Returns whether a mismatch was reported.
bool check_clock_inversion(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, const CDB_ATOM_ITERM *iterm,
                           const TDB_NODE *iterm_node, const CDB_ATOM_NODE *atom);

// ---- repair
void find_and_fix_mismatches(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx);
void check_atom_mismatches(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, CDB_ATOM_NODE *atom);
void tie_atom_together(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, CDB_ATOM_NODE *atom);
bool may_tie_iterm_to_oterm(const CDB_ATOM_ITERM *iterm, const CDB_ATOM_OTERM *oterm);
bool is_expected_unmatched_pair(const CDB_ATOM_ITERM *iterm, const CDB_ATOM_OTERM *oterm);
void tie_timing_nodes(const RTM_TDB_ATOM_MISMATCH_CONTEXT &ctx, const TDB_NODE *x, RDG_NODE_ID a, const TDB_NODE *y,
                      RDG_NODE_ID b);

// The counted warning kinds and how often each was counted in this process.
enum RTM_MISMATCH_WARNING : int {
    RTM_MISMATCH_WARN_NO_FANOUT = 0,       // input without fan-out
    RTM_MISMATCH_WARN_NO_MATCHING_ITERM,   // output RDG node without input RDG node
    RTM_MISMATCH_WARN_NO_MATCHING_OTERM,   // input RDG node without output RDG node
    RTM_MISMATCH_WARN_NO_PATH,             // no path back
    RTM_MISMATCH_WARN_NO_RDG_NODE,         // neither end has an RDG node
    RTM_MISMATCH_WARN_MISSING_INTERNAL,    // missing internal connectivity
    RTM_MISMATCH_WARN_COUNT,
};
int rtm_mismatch_warning_count(RTM_MISMATCH_WARNING kind);
// Sets every count and the message limit back to zero (the start of a run: a process may run
// many compiles, each with its own limit).
void rtm_mismatch_reset_warning_counts();
