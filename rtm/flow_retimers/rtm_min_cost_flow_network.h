// The flow networks of the min-cost-flow retimer: one interface over the three problem kinds a solve
// builds, so that the network nodes, the constraint arcs and the extra arcs are added by one code
// path whatever the solver.
//
//   incremental cost-scaling problem   IncrementalCostScaling (graph-less), 64-bit costs
//   small-cost problem                 INCREMENTAL_NETWORK_SIMPLEX (graph-less, 8-bit costs), the
//                                      solver the flow state may keep for the next iteration
//   generic problem                    RTM_MIN_COST_FLOW_PROBLEM: a LEMON SmartDigraph with cost,
//                                      capacity and (optional) supply maps, loaded into CostScaling
//                                      or the 64-bit NetworkSimplex when solved
//
// Nodes and arcs are numbered in the order they are added. The small-cost problem keeps costs in 8
// bits: a cost outside -128..127 does not wrap, the solver reports an overflow and the retimer gives
// up on the network simplex (the caller then solves again with cost scaling).
//
// Also the solver settings taken from the engine options and the host's thread budget.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <lemon/smart_graph.h>

#include "rtm/lemon/cost_scaling.h"
#include "rtm/lemon/incremental_cost_scaling.h"
#include "rtm/lemon/network_simplex.h"

class RTM_FLOW_NETWORK
{
public:
    enum KIND { INCREMENTAL_COST_SCALING, SMALL_NETWORK_SIMPLEX, GENERIC };

    explicit RTM_FLOW_NETWORK(KIND kind) : m_kind(kind) {}
    virtual ~RTM_FLOW_NETWORK() = default;
    RTM_FLOW_NETWORK(const RTM_FLOW_NETWORK &) = delete;
    RTM_FLOW_NETWORK &operator=(const RTM_FLOW_NETWORK &) = delete;

    KIND kind() const { return m_kind; }

    virtual int add_node() = 0;
    virtual int add_arc(int source, int target, int64_t cost, int64_t capacity) = 0;
    // An arc for the next continuing run of a solved problem (the network simplex's addNewArc);
    // an ordinary arc for the other kinds.
    virtual int add_new_arc(int source, int target, int64_t cost, int64_t capacity)
    {
        return add_arc(source, target, cost, capacity);
    }
    // Adds delta to a node's supply (only for problems built with supplies).
    virtual void add_supply(int node, int64_t delta) = 0;
    virtual bool has_supplies() const = 0;
    // Capacity of an arc (0 for an id the problem does not have).
    virtual int64_t capacity(int arc) const = 0;
    // Lowers an arc's capacity and returns what was stored (the network simplex keeps what the
    // flow of its last run needs).
    virtual int64_t lower_capacity(int arc, int64_t capacity) = 0;
    // Raises an arc's capacity; false when refused (an arc at its capacity in a solved basis).
    virtual bool raise_capacity(int arc, int64_t capacity) = 0;
    // Whether the arc is at its capacity in the basis of the last run.
    virtual bool arc_at_upper(int) const { return false; }
    // Sets an arc's capacity exactly in a kept solver's basis (see
    // NetworkSimplex::setCapacityExact); false when only a fresh solve can take it.
    virtual bool set_capacity_exact(int, int64_t) { return false; }
    // Sets an arc's capacity exactly in a kept solver's basis, also below the flow it carries
    // (see NetworkSimplex::drainCapacity); false when only a fresh solve can take it (the kept
    // solver may then be unusable).
    virtual bool drain_capacity(int, int64_t) { return false; }
    // As drain_capacity, but a drain past the work limit sends the flow it has not moved over an
    // overflow arc (see NetworkSimplex::drainCapacityWithin): the capacity stored, or -1 when
    // only a fresh solve can follow.
    virtual int64_t drain_capacity_within(int, int64_t) { return -1; }
    // The cost an arc was given (a kept solver's arcs keep the cost of the solve that built them).
    virtual int64_t arc_cost(int) const { return 0; }
    virtual uint64_t node_count() const = 0;
    virtual uint64_t arc_count() const = 0;

private:
    KIND m_kind;
};

// The incremental cost-scaling problem; owns its solver.
class RTM_ICS_NETWORK : public RTM_FLOW_NETWORK
{
public:
    RTM_ICS_NETWORK(int node_reserve, int arc_reserve, int threads, uint64_t *time_counter);
    int add_node() override { return m_solver.addNode(); }
    int add_arc(int source, int target, int64_t cost, int64_t capacity) override
    {
        return m_solver.addArc(source, target, cost, capacity);
    }
    void add_supply(int node, int64_t delta) override { m_solver.supply(node) += delta; }
    bool has_supplies() const override { return true; }
    int64_t capacity(int arc) const override { return arc >= 0 && arc < m_solver.arcNum() ? m_solver.upper(arc) : 0; }
    int64_t lower_capacity(int arc, int64_t capacity) override;
    bool raise_capacity(int arc, int64_t capacity) override;
    uint64_t node_count() const override { return static_cast<uint64_t>(m_solver.nodeNum()); }
    uint64_t arc_count() const override { return static_cast<uint64_t>(m_solver.arcNum()); }

    rtm_lemon::IncrementalCostScaling &solver() { return m_solver; }

private:
    rtm_lemon::IncrementalCostScaling m_solver;
};

// The small-cost problem over a graph-less 8-bit network simplex owned elsewhere (the retimer's
// fresh solver or the flow state's kept one).
class RTM_NS8_NETWORK : public RTM_FLOW_NETWORK
{
public:
    explicit RTM_NS8_NETWORK(rtm_lemon::INCREMENTAL_NETWORK_SIMPLEX &solver)
        : RTM_FLOW_NETWORK(SMALL_NETWORK_SIMPLEX), m_solver(solver)
    {
    }
    int add_node() override { return m_solver.addNode(); }
    int add_arc(int source, int target, int64_t cost, int64_t capacity) override
    {
        return m_solver.addArc(source, target, cost, capacity);
    }
    int add_new_arc(int source, int target, int64_t cost, int64_t capacity) override
    {
        return m_solver.addNewArc(source, target, cost, capacity);
    }
    void add_supply(int, int64_t) override;
    bool has_supplies() const override { return false; }
    int64_t capacity(int arc) const override
    {
        return arc >= 0 && arc < m_solver.inputArcNum() ? m_solver.arcCapacity(arc) : 0;
    }
    int64_t lower_capacity(int arc, int64_t capacity) override { return m_solver.setCapacity(arc, capacity); }
    bool raise_capacity(int arc, int64_t capacity) override { return m_solver.raiseCapacity(arc, capacity); }
    bool arc_at_upper(int arc) const override;
    bool set_capacity_exact(int arc, int64_t capacity) override
    {
        return arc >= 0 && arc < m_solver.inputArcNum() && m_solver.setCapacityExact(arc, capacity);
    }
    bool drain_capacity(int arc, int64_t capacity) override
    {
        return arc >= 0 && arc < m_solver.inputArcNum() && m_solver.drainCapacity(arc, capacity, m_drain_work_limit);
    }
    int64_t drain_capacity_within(int arc, int64_t capacity) override
    {
        if (arc < 0 || arc >= m_solver.inputArcNum())
            return -1;
        return m_solver.drainCapacityWithin(arc, capacity, m_drain_work_limit);
    }
    int64_t arc_cost(int arc) const override { return m_solver.arcCost(arc); }
    uint64_t node_count() const override { return static_cast<uint64_t>(m_solver.nodeNum()); }
    uint64_t arc_count() const override { return static_cast<uint64_t>(m_solver.inputArcNum()); }

    rtm_lemon::INCREMENTAL_NETWORK_SIMPLEX &solver() { return m_solver; }
    // The work the drains of one update may walk together (NetworkSimplex::drainWork).
    void set_drain_work_limit(int64_t limit) { m_drain_work_limit = limit; }

private:
    rtm_lemon::INCREMENTAL_NETWORK_SIMPLEX &m_solver;
    int64_t m_drain_work_limit = 0;
};

// The generic problem: a graph with cost, capacity and, when asked for, supply maps.
class RTM_MIN_COST_FLOW_PROBLEM : public RTM_FLOW_NETWORK
{
public:
    typedef lemon::SmartDigraph GRAPH;

    RTM_MIN_COST_FLOW_PROBLEM(uint64_t nodes_to_reserve, uint64_t arcs_to_reserve, bool with_supplies,
                              int32_t verbosity, const std::string &name);
    ~RTM_MIN_COST_FLOW_PROBLEM() override;

    int add_node() override;
    int add_arc(int source, int target, int64_t cost, int64_t capacity) override;
    void add_supply(int node, int64_t delta) override;
    bool has_supplies() const override { return m_supplies != nullptr; }
    int64_t capacity(int arc) const override;
    int64_t lower_capacity(int arc, int64_t capacity) override;
    bool raise_capacity(int arc, int64_t capacity) override;
    uint64_t node_count() const override { return m_node_count; }
    uint64_t arc_count() const override { return m_arc_count; }

    GRAPH m_graph;
    GRAPH::ArcMap<int64_t> m_capacities;
    std::unique_ptr<GRAPH::NodeMap<int64_t>> m_supplies;
    GRAPH::ArcMap<int64_t> m_costs;
    int32_t m_verbosity;
    uint64_t m_node_count = 0;
    uint64_t m_arc_count = 0;
    std::string m_name;
    int64_t m_max_abs_cost = 0;
};

// Whether an update of a kept network-simplex solver whose drains run past their work limit
// continues, the flow they could not move on overflow arcs (`-ini rtm_flow_continue_undrained`,
// on), instead of failing for a fresh solve (off).
bool rtm_flow_continue_undrained();
// The overflow arcs an update may leave and still continue (`-ini rtm_flow_overflow_arc_limit`,
// 0: no limit): the 65K horner_pipe's first update that ran out left 15,483, and the continued
// solve over them took minutes where a fresh solve took 44 s (bench/SCALE.md).
constexpr int RTM_FLOW_OVERFLOW_ARC_LIMIT = 1024;
int64_t rtm_flow_overflow_arc_limit();

// Solver settings from the engine options; threads from the host's thread budget.
rtm_lemon::NetworkSimplexSettings rtm_flow_network_simplex_settings();
rtm_lemon::CostScalingSettings rtm_flow_cost_scaling_settings();
int rtm_flow_solver_threads();

// What the drains of one update of a kept network-simplex solver may walk together: 1024 times
// its nodes and arcs (NetworkSimplex::drainWork): on the 4.7K-LUT horner_pipe under unit delays
// (68K nodes, 470K arcs) about a second, what a fresh solve costs there (bench/SCALE.md); an
// update whose drains need more solves afresh.
int64_t rtm_flow_drain_work_limit(int64_t nodes, int64_t arcs);

// The pivot budget of a continued network-simplex solve of arcs arcs: what the fresh solve that
// built the kept solver took (fresh_pivots on fresh_arcs arcs), in proportion to the arcs, and
// at least RTM_FLOW_CONTINUE_MIN_PIVOT_BUDGET. A continued solve past it gives way to a fresh one.
constexpr int64_t RTM_FLOW_CONTINUE_MIN_PIVOT_BUDGET = 10000;
int64_t rtm_flow_continue_pivot_budget(int64_t fresh_pivots, int64_t fresh_arcs, int64_t arcs);
