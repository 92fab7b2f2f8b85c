// Min-cost-flow retimer: improves a Bellman-Ford retiming solution by solving the dual of the
// retiming problem as a min-cost flow, per super clock transfer or over the whole graph.
//
// So far this header holds what the engine flow and its flow state need of the retimer: the
// solver choice and the LUT-depth constraints that the flow state keeps per dual-graph node
// between iterations. The retimer itself joins it with the flow-retimer subsystem.
#pragma once

#include <cstdint>
#include <utility>

#include <boost/container/flat_set.hpp>

// The min-cost-flow solver (the value of RTM_FLOW_RETIMER_SOLVER).
enum class MCF_SOLVER : int {
    COST_SCALING = 0,
    NETWORK_SIMPLEX = 1,
    NUM_SOLVERS = 2,
};

// LUT-depth constraints kept for one dual-graph node E: pairs (terminal node H, depth excess x),
// ordered by H and then x, each pair at most once.
class RTM_LUT_DEPTH_CONSTRAINTS : public boost::container::flat_set<std::pair<int32_t, int32_t>>
{
};
