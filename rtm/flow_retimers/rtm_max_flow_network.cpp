// RTM_MAX_FLOW_NETWORK (see rtm_max_flow_network.h).
#include "flow_retimers/rtm_max_flow_network.h"

#include <deque>
#include <vector>

#include "core/rtm_assert.h"
#include "host/support/gen/gen_profiler.h"
#include "solver/rtm_retiming_solution.h"

// Reserving only sets memory aside; the nodes themselves still have to be added. The capacity map
// is bound to m_graph, so the graph must exist before it.
RTM_MAX_FLOW_NETWORK::RTM_MAX_FLOW_NETWORK(int num_nodes, int num_arcs) : m_capacity(m_graph)
{
    m_graph.reserveNode(num_nodes + 1);
    m_graph.reserveArc(num_arcs);
}

RTM_MAX_FLOW_NETWORK::~RTM_MAX_FLOW_NETWORK()
{
    // The algorithm refers to the graph and the capacities.
    m_max_flow_algorithm.reset();
}

// Can be set once; a second call fails the assertion. It must precede add_source_arc, which uses
// the node without a check.
void RTM_MAX_FLOW_NETWORK::set_source(FLOW_NODE node)
{
    RTM_ASSERT(m_flow_source == FLOW_NODE(lemon::INVALID));
    m_flow_source = node;
}

void RTM_MAX_FLOW_NETWORK::set_target(FLOW_NODE node)
{
    RTM_ASSERT(m_flow_target == FLOW_NODE(lemon::INVALID));
    m_flow_target = node;
}

void RTM_MAX_FLOW_NETWORK::add_arc(FLOW_NODE u, FLOW_NODE v, int64_t capacity)
{
    // Arcs leaving the target are dropped, since they cannot raise the maximum flow.
    if (u == m_flow_target)
        return;
    m_capacity[m_graph.addArc(u, v)] = capacity;
}

void RTM_MAX_FLOW_NETWORK::add_source_arc(FLOW_NODE v, int64_t capacity)
{
    if (v == m_flow_target)
        return;
    m_capacity[m_graph.addArc(m_flow_source, v)] = capacity;
    // Sums the capacities of the arcs added here, so dropped arcs do not count.
    m_source_capacity += capacity;
}

void RTM_MAX_FLOW_NETWORK::add_target_arc(FLOW_NODE u, int64_t capacity)
{
    if (u == m_flow_target)
        return;
    m_capacity[m_graph.addArc(u, m_flow_target)] = capacity;
}

void RTM_MAX_FLOW_NETWORK::create_max_flow_algorithm()
{
    RTM_ASSERT(m_flow_source != FLOW_NODE(lemon::INVALID));
    RTM_ASSERT(m_flow_target != FLOW_NODE(lemon::INVALID));
    m_max_flow_algorithm = std::make_unique<MAX_FLOW>(m_graph, m_capacity, m_flow_source, m_flow_target);
}

int64_t RTM_MAX_FLOW_NETWORK::run_max_flow()
{
    RTM_ASSERT(m_max_flow_algorithm.get() != nullptr);
    m_max_flow_algorithm->init();
    m_max_flow_algorithm->startFirstPhase();
    // The first phase yields the flow value and a minimum cut, but only a preflow. The second
    // turns it into a real flow, whose values per arc update_retiming_solution_using_min_cut
    // reads.
    m_max_flow_algorithm->startSecondPhase();
    return m_max_flow_algorithm->flowValue();
}

// Adds delta to the nodes on the source side of the minimum cut, found by a breadth-first walk
// over the residual graph, and returns their number without the source. Requires run_max_flow
// first, and graph node ids that match the solution's indices.
int32_t RTM_MAX_FLOW_NETWORK::update_retiming_solution_using_min_cut(RTM_RETIMING_SOLUTION &solution, int32_t delta)
{
    GEN_PROFILER profiler("RTM", "update_retiming_solution_using_min_cut");
    RTM_ASSERT(m_max_flow_algorithm.get() != nullptr);
    const MAX_FLOW &mf = *m_max_flow_algorithm;
    GRAPH::NodeMap<char> visited(m_graph, 0);
    std::deque<FLOW_NODE> queue;
    int32_t moved = 0;
    auto reach = [&](FLOW_NODE neighbor_node) {
        if (visited[neighbor_node])
            return;
        visited[neighbor_node] = 1;
        queue.push_back(neighbor_node);
        if (neighbor_node == m_flow_source)
            return;
        // Reaching the target would mean that more flow could be pushed, so the flow was not
        // maximal.
        RTM_ASSERT(neighbor_node != m_flow_target);
        solution[static_cast<size_t>(m_graph.id(neighbor_node))] += delta;
        ++moved;
    };
    reach(m_flow_source);
    while (!queue.empty()) {
        const FLOW_NODE u = queue.front();
        queue.pop_front();
        // An arc is followed forwards while it has spare capacity and backwards while it carries
        // flow. With capacity 5 and flow 5 it can be crossed only backwards; with flow 3, both
        // ways.
        for (GRAPH::OutArcIt a(m_graph, u); a != lemon::INVALID; ++a)
            if (mf.flow(a) < m_capacity[a])
                reach(m_graph.target(a));
        for (GRAPH::InArcIt a(m_graph, u); a != lemon::INVALID; ++a)
            if (mf.flow(a) > 0)
                reach(m_graph.source(a));
    }
    return moved;
}
