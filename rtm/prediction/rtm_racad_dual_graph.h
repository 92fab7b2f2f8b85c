// The prediction's own copies of the engine objects that the main retime keeps in its flow state,
// made over the host's timing netlist while the prediction regenerates its restriction data: the
// netlist view (its nodes are the host's timing nodes), the slot manager, the skip analysis, the
// don't-touch manager (prediction mode), the synchronizer and variable-latency analyses, the dual
// graph and its strongly connected components. The rules that read the dual graph and the
// manager live here too (see rtm_racad_dual_graph.cpp): minimum registers next to don't-touch
// registers, the enter restrictions of variable-latency regions and the user's implied
// restrictions. The objects live for one regeneration; what later calls need is kept in the
// prediction's own sets and maps.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "graphs/rtm_dual_graph.h"

class CMP_FACADE;
class CDB_ATOM_NETLIST;
class TDB_NETLIST;
class TDB_EDGE;
class RTM_ZSF;
class RTM_NODE_CAPACITY;
class RTM_RNL_NETLIST;
class RTM_HIPI_SLOT_MGR;
class RTM_SKIP;
class RTM_DONT_TOUCH_MGR;
class RTM_SYNCHRONIZER;
class RTM_VARIABLE_LATENCY;
class RTM_SCC;

// The prediction's test of a host edge against a skip analysis: true when the retimer does not
// look through the edge (the walks' worst-slack check, non-retimable edges, extended cuts).
bool rtm_racad_skip_tdb_edge(const RTM_SKIP &skip, const TDB_EDGE *edge);

struct RACAD_ENGINE_OBJECTS
{
    RACAD_ENGINE_OBJECTS();
    ~RACAD_ENGINE_OBJECTS();
    RACAD_ENGINE_OBJECTS(const RACAD_ENGINE_OBJECTS &) = delete;
    RACAD_ENGINE_OBJECTS &operator=(const RACAD_ENGINE_OBJECTS &) = delete;

    // The view, slots, skip analysis and don't-touch manager of the netlist; then the slot and
    // node entries of the manager (the atom-modification manager's flags switched on meanwhile).
    // The netlist's edges must carry their worst-case slacks (a host analysis ran).
    void prepare(CMP_FACADE *facade, CDB_ATOM_NETLIST *atoms, TDB_NETLIST *tdb, bool unit_test_mode);
    // The dual graph (racad mode) and its strongly connected components; the builder's special
    // output-term don't-touch nodes go into oterm_nodes.
    void build_dual_graph(std::vector<uint32_t> &oterm_nodes);
    // The host node (timing-node id) of a dual-graph edge's slot: the keeper site linked to the
    // slot's anchor, else the anchor; -1 without one.
    int32_t rnl_node_of_edge(const RDG_EDGE &edge) const;
    // The host node (timing-node id) of a dual-graph edge's slot when the slot manager calls it a
    // keeper site, else -1.
    int32_t host_node_of_edge(const RDG_EDGE &edge) const;

    TDB_NETLIST *m_tdb = nullptr;
    std::unique_ptr<RTM_ZSF> m_zsf;
    std::unique_ptr<RTM_NODE_CAPACITY> m_node_capacity;
    std::unique_ptr<RTM_RNL_NETLIST> m_view;
    std::unique_ptr<RTM_HIPI_SLOT_MGR> m_hipi_slot_mgr;
    std::unique_ptr<RTM_SKIP> m_skip;
    std::unique_ptr<RTM_DONT_TOUCH_MGR> m_dont_touch_mgr;
    std::unique_ptr<RTM_SYNCHRONIZER> m_synch_mgr;
    std::unique_ptr<RTM_VARIABLE_LATENCY> m_variable_latency;
    std::unique_ptr<RTM_DUAL_GRAPH> m_dual_graph;
    std::unique_ptr<RTM_SCC> m_dual_graph_scc;
};

// One direction of the parallel-loaded search for registers with a minimum requirement next to
// don't-touch sites and nodes: from the far side of every don't-touch slot and from every
// don't-touch dual-graph node, over any number of empty edges, to the first register edges.
// is_found tells whether a register edge's host node may be taken (no don't-touch bit, no reason).
class RACAD_MIN_REG_FINDER
{
public:
    RACAD_MIN_REG_FINDER(const RTM_DUAL_GRAPH &dg, const RTM_DONT_TOUCH_MGR &dtm, const RACAD_ENGINE_OBJECTS &objects,
                         uint32_t num_host_nodes, bool downstream);
    template <typename FOUND> void run(FOUND &&is_found)
    {
        pre_traversal();
        load_node_stack_and_initialize_visited_node_bitmap();
        traverse_from_starting_points(is_found);
    }
    void pre_traversal();
    void load_node_stack_and_initialize_visited_node_bitmap();
    template <typename FOUND> void traverse_from_starting_points(FOUND &&is_found);
    void write_back(std::unordered_set<uint32_t> &target) const;
    uint64_t num_starts() const { return m_num_starts; }

private:
    const RTM_DUAL_GRAPH &m_dg;
    const RTM_DONT_TOUCH_MGR &m_dtm;
    const RACAD_ENGINE_OBJECTS &m_objects;
    uint32_t m_num_host_nodes;
    bool m_downstream;
    std::vector<uint8_t> m_min_regs_identified; // byte per host node
    std::vector<uint8_t> m_visited_nodes;
    std::vector<uint8_t> m_visited_edges;
    std::vector<RDG_NODE_ID> m_stack;
    uint64_t m_num_starts = 0;
};

// Whether an edge of the dual graph is a register edge (count and minimum positive), empty (no
// registers) or ends a search (registers without a minimum).
inline bool racad_is_register_edge(const RDG_EDGE &e) { return e.get_reg_count() > 0 && e.get_reg_min() > 0; }
inline bool racad_is_empty_edge(const RDG_EDGE &e) { return e.get_reg_count() == 0; }

template <typename FOUND> void RACAD_MIN_REG_FINDER::traverse_from_starting_points(FOUND &&is_found)
{
    uint64_t edges = 0, nodes = 0;
    while (!m_stack.empty()) {
        const RDG_NODE_ID n = m_stack.back();
        m_stack.pop_back();
        if (!m_dg.is_valid_node_id(n))
            RTM_INTERNAL_ERROR("node_id < static_cast<RDG_NODE_ID>(m_nodes.size())");
        const RDG_NODE &node = m_dg.get_node(n);
        auto visit = [&](RDG_EDGE_ID eid) {
            ++edges;
            if (m_visited_edges[static_cast<size_t>(eid)] != 0)
                return;
            m_visited_edges[static_cast<size_t>(eid)] = 1;
            const RDG_EDGE &e = m_dg.get_edge(eid);
            if (racad_is_register_edge(e)) {
                const int32_t h = m_objects.host_node_of_edge(e);
                if (h >= 0 && static_cast<uint32_t>(h) < m_num_host_nodes && is_found(static_cast<uint32_t>(h)))
                    m_min_regs_identified[static_cast<size_t>(h)] = 1;
            } else if (racad_is_empty_edge(e)) {
                const RDG_NODE_ID next = m_downstream ? e.get_dst_node_id() : e.get_src_node_id();
                if (m_dg.is_valid_node_id(next) && m_visited_nodes[static_cast<size_t>(next)] == 0) {
                    m_visited_nodes[static_cast<size_t>(next)] = 1;
                    m_stack.push_back(next);
                    ++nodes;
                }
            }
        };
        if (m_downstream) {
            for (auto it = node.begin_out_edges(m_dg); it != node.end_out_edges(m_dg); ++it)
                visit(*it);
        } else {
            for (auto it = node.begin_in_edges(m_dg); it != node.end_in_edges(m_dg); ++it)
                visit(*it);
        }
    }
    rtm_dbg_print("Final num edges visited: %llu", static_cast<unsigned long long>(edges));
    rtm_dbg_print("Final num nodes visited: %llu", static_cast<unsigned long long>(nodes));
}
