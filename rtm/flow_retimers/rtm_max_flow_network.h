// The network of one step of the max-flow retimer: a LEMON ListDigraph with int64 capacities, a
// source and a target, and LEMON's push-relabel maximum flow (Preflow). The source side of a
// minimum cut is the set of dual-graph nodes that the step moves together; the cut's capacity
// minus the capacity of the arcs out of the source is the step's change of cost.
#pragma once

#include <cstdint>
#include <memory>

#include <lemon/list_graph.h>
#include <lemon/preflow.h>

class RTM_RETIMING_SOLUTION;

class RTM_MAX_FLOW_NETWORK
{
public:
    typedef lemon::ListDigraph GRAPH;
    typedef GRAPH::Node FLOW_NODE;
    typedef GRAPH::ArcMap<int64_t> CAPACITY_MAP;
    typedef lemon::Preflow<GRAPH, CAPACITY_MAP> MAX_FLOW;

    // Room for num_nodes + 1 nodes and num_arcs arcs.
    RTM_MAX_FLOW_NETWORK(int num_nodes, int num_arcs);
    ~RTM_MAX_FLOW_NETWORK();
    RTM_MAX_FLOW_NETWORK(const RTM_MAX_FLOW_NETWORK &) = delete;
    RTM_MAX_FLOW_NETWORK &operator=(const RTM_MAX_FLOW_NETWORK &) = delete;

    FLOW_NODE add_node() { return m_graph.addNode(); }
    int id(FLOW_NODE n) const { return m_graph.id(n); }
    FLOW_NODE node(int id) const { return m_graph.nodeFromId(id); }
    // Each may be set once.
    void set_source(FLOW_NODE node);
    void set_target(FLOW_NODE node);
    FLOW_NODE source() const { return m_flow_source; }
    FLOW_NODE target() const { return m_flow_target; }

    // An arc u -> v (nothing when u is the target).
    void add_arc(FLOW_NODE u, FLOW_NODE v, int64_t capacity);
    // An arc source -> v, counted into the source capacity (nothing when v is the target).
    void add_source_arc(FLOW_NODE v, int64_t capacity);
    // An arc u -> target (nothing when u is the target).
    void add_target_arc(FLOW_NODE u, int64_t capacity);
    // The capacity of the cut {source}.
    int64_t get_source_capacity() const { return m_source_capacity; }
    int num_arcs() const { return lemon::countArcs(m_graph); }

    void create_max_flow_algorithm();
    // The value of a maximum flow.
    int64_t run_max_flow();
    // Adds delta to the retiming value of every node on the source side of a minimum cut (found
    // by a search of the residual network from the source); the number of nodes moved.
    int32_t update_retiming_solution_using_min_cut(RTM_RETIMING_SOLUTION &solution, int32_t delta);

private:
    GRAPH m_graph;
    CAPACITY_MAP m_capacity;
    FLOW_NODE m_flow_source = lemon::INVALID;
    FLOW_NODE m_flow_target = lemon::INVALID;
    int64_t m_source_capacity = 0;
    std::unique_ptr<MAX_FLOW> m_max_flow_algorithm;
};
