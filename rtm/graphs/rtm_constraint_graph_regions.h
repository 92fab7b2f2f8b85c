// Disjoint retiming regions of the constraint graph. A large super clock transfer (SCT) is split
// into groups of dual-graph nodes that no mergeable register site and no dynamic hold constraint
// connects to the rest, so that the flow retimers can solve each group by itself and in parallel.
// Components are named by their partition id (pid): a number given to each pair (union-find
// root, SCT id) when first met, so that any node count and any SCT count (up to 32767) keep the
// ids distinct and within 32 bits; components are packed into balanced regions; the host node
// belongs to every region. A region is a unit of work of the flow retimers beside whole SCTs, and
// a kept solver is continued by the unit of the same id: so every id, of a component or of a
// region, lies above every SCT id (from REGION_PID_BASE on), a component keeps its pid for the
// life of these tables, and a region keeps its id from pass to pass exactly while its node list
// stays the same (a region whose nodes changed is named anew).
//
// The region tables live beside the constraint graph they describe (the graph must outlive them).
// Order of use: identify_disjoint_retiming_regions (decides which SCTs split), then per flow
// retimer pass clear_component_maps and, for each SCT with use_connected_components,
// identify_disjoint_retiming_regions_with_constraints, balance_retiming_regions and
// get_connected_components. The region iterators below walk the edges of one region.
#pragma once

#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "h/ztl_bool_vector_sys.h"
#include "solver/rtm_bf_solver.h"
#include "graphs/rtm_constraint_graph.h"
#include "core/rtm_union_find.h"

class RTM_RETIMING_REGIONS
{
public:
    // The first id of components and regions: above every SCT id.
    static constexpr int32_t REGION_PID_BASE = 0x10000;

    explicit RTM_RETIMING_REGIONS(const RTM_CONSTRAINT_GRAPH &graph);

    const RTM_CONSTRAINT_GRAPH &get_graph() const { return m_graph; }

    // Size threshold T: max(node count / maximum thread count, the configured minimum).
    uint64_t get_size_threshold() const;
    // For every SCT: splits it when it has at least T nodes and its largest component over
    // mergeable register sites is within the configured fraction of its nodes; an SCT not split
    // now loses the decision and partition of an earlier call.
    void identify_disjoint_retiming_regions();
    bool use_connected_components(int sct) const;
    // Empties the component and region tables of a pass (keeps the partitions, the split flags and
    // the names given to components and regions).
    void clear_component_maps();
    // Components of one split SCT including its dynamic hold constraints.
    void identify_disjoint_retiming_regions_with_constraints(int sct);
    void initialize_component_maps(int sct, RTM_UNION_FIND &uf);
    // Packs the SCT's components into regions and names them.
    void balance_retiming_regions(int sct);
    // Region pids of the SCT, by decreasing node-list length.
    std::vector<int32_t> get_connected_components(int sct) const;
    const std::vector<int32_t> &get_rdg_nodes_of_partition(int32_t pid) const;
    bool is_rdg_node_in_component(uint32_t rdg_node_id, int32_t pid) const;
    // Both ends in region pid, and (unless one is the host node) in a common component.
    bool is_edge_in_region(uint32_t src, uint32_t dst, int32_t pid) const;
    // A register site is merged unless its slot is don't-touch or an end is the host node.
    bool is_mergeable_rdg_edge(const RDG_EDGE &rdg_edge) const;

    // Read access for checks and retimers.
    const std::vector<int32_t> &get_rdg_node_to_cc() const { return m_rdg_node_to_cc; }
    const std::map<int32_t, std::vector<int32_t>> &get_pid_to_component_nodes() const
    {
        return m_pid_to_component_nodes;
    }
    const std::map<int32_t, int32_t> &get_component_to_region() const { return m_component_to_region; }
    const std::map<int32_t, std::vector<uint32_t>> &get_super_ct_to_component_roots() const
    {
        return m_super_ct_to_component_roots;
    }
    const std::vector<int32_t> *get_multi_cc(uint32_t rdg_node_id) const;
    RTM_UNION_FIND *get_partition(int sct);
    // The SCT whose component or region pid names.
    int get_sct_of_pid(int32_t pid) const;

private:
    // The pid of the component of root in sct, given on first use.
    int32_t make_pid(uint32_t root, int sct);
    // A new id of sct.
    int32_t new_pid(int sct);
    // The id of a region of sct whose first component is first: the one it had in the SCT's last
    // packing when its node list is the same, else a new one.
    struct REGION_NAME
    {
        int32_t id;
        std::vector<int32_t> nodes;
    };
    static void add_sorted(std::vector<int32_t> &set, int32_t pid);

    const RTM_CONSTRAINT_GRAPH &m_graph;
    ZTL_BOOL_VECTOR m_use_connected_components;
    std::map<int32_t, RTM_UNION_FIND> m_super_ct_to_partitions;
    std::vector<int32_t> m_rdg_node_to_cc;
    std::map<uint32_t, std::vector<int32_t>> m_rdg_node_to_multi_cc;
    std::map<int32_t, std::vector<int32_t>> m_pid_to_component_nodes;
    std::map<int32_t, std::vector<uint32_t>> m_super_ct_to_component_roots;
    std::map<int32_t, int32_t> m_component_to_region;
    std::map<int32_t, std::vector<int32_t>> m_pid_to_rdg_nodes;
    std::map<int32_t, std::vector<int32_t>> m_connected_components_sorted_by_size;
    std::unordered_map<uint64_t, int32_t> m_pid_of_root_and_sct;
    std::vector<int32_t> m_sct_of_pid; // by pid - REGION_PID_BASE
    // Per SCT, its regions of the last packing by their first component.
    std::map<int32_t, std::map<int32_t, REGION_NAME>> m_region_names;
};

// Constraint edges of one region: the source lists of the region's nodes, keeping the edges that
// belong to the region.
class REGION_CONSTRAINT_EDGE_ITERATOR : public CONSTRAINT_EDGE_ITERATOR
{
public:
    REGION_CONSTRAINT_EDGE_ITERATOR(const RTM_RETIMING_REGIONS &regions, int32_t pid, bool at_end = false);
    void next() override;

private:
    const RTM_RETIMING_REGIONS *m_regions;
};

// Dual-graph edges of one region.
class REGION_RDG_EDGE_ITERATOR : public RDG_EDGE_ITERATOR
{
public:
    REGION_RDG_EDGE_ITERATOR(const RTM_RETIMING_REGIONS &regions, int32_t pid, bool at_end = false);
    void next() override;

private:
    const RTM_RETIMING_REGIONS *m_regions;
};

// Bellman-Ford skip policy for a solve of one region: the default policy of the region's SCT,
// and every edge outside the region.
struct SKIP_EDGE_REGION
{
    const RTM_RETIMING_REGIONS *regions;
    int32_t pid;
    bool skip(const RTM_CONSTRAINT_GRAPH &g, const RBF_EDGE &e, int super_ct, const RTM_SLACK_VEC &targets) const
    {
        return !regions->is_edge_in_region(e.m_src, e.m_dst, pid) || SKIP_EDGE_DEFAULT().skip(g, e, super_ct, targets);
    }
};
