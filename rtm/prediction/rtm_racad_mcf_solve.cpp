/*
 * Builds a flow network out of the kept constraint edges and reads the refined r values back from
 * the node potentials of its optimal flow. The entry point first confirms that the incoming
 * solution has r(host) = 0 and meets the kept constraints, since later steps rely on both. It then
 * tries the simplex with 16-bit costs, repeats it with 64-bit costs if the weights or potentials
 * do not fit, and turns to cost scaling when the pivot limit is hit. These attempts share one flow
 * problem and one outcome record, so what a failed attempt wrote is reset before the next. Optimal
 * results are checked against both the constraints and the flow before they are accepted.
 */
#include "prediction/rtm_racad_mcf_solve.h"

#include <chrono>
#include <cstdlib>
#include <limits>

#include <lemon/smart_graph.h>

#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "core/rtm_instruction_counter.h"
#include "rtm/lemon/cost_scaling.h"
#include "rtm/lemon/network_simplex.h"

namespace {

// Doubles as the capacity of a hard arc and as the marker that tells hard arcs from timing and
// host arcs, so a relaxed arc must have a smaller capacity.
constexpr int64_t UNRELAXED = std::numeric_limits<int64_t>::max();
constexpr const char *LOG_NAME = "RACAD-FLWRTM";

// An arc of the flow problem.
struct FLOW_ARC
{
    // The ends are flow node numbers, not graph nodes; FLOW_PROBLEM translates between the two.
    int m_src;
    int m_dst;
    // The weight w of r(dst) - r(src) <= w. At an optimum an arc with spare capacity has cost +
    // pi(src) - pi(dst) >= 0, which is this same inequality written for potentials.
    int64_t m_cost;
    // What one unit of violation costs in the dual: UNRELAXED for a kept constraint, the setup
    // cost for a timing arc, 1 for a host arc.
    int64_t m_capacity;
};

// The flow problem: nodes numbered in order of first use, the host first.
struct FLOW_PROBLEM
{
    // Must be sized to the graph's node count and filled with -1 before flow_node is called, as
    // the lookup has no bounds check.
    std::vector<int> m_node_of;    // graph node -> flow node, -1 none
    std::vector<uint32_t> m_graph_of; // flow node -> graph node
    std::vector<FLOW_ARC> m_arcs;
    int flow_node(uint32_t v)
    {
        // The first call for a node appends it, later calls return the same number, so
        // m_graph_of[m_node_of[v]] == v holds for each numbered node. If the host is numbered
        // first and graph node 9 next, node 9 gets flow number 1.
        if (m_node_of[v] < 0) {
            m_node_of[v] = static_cast<int>(m_graph_of.size());
            m_graph_of.push_back(v);
        }
        return m_node_of[v];
    }
};

bool fits16(int64_t c)
{
    // Decides whether a cost can be stored in the narrow solver. Passing it does not rule out
    // overflow, because potentials add up costs along paths; the solver reports that case
    // separately.
    return c >= std::numeric_limits<int16_t>::min() && c <= std::numeric_limits<int16_t>::max();
}

int count_violations(const std::vector<RTM_RACAD_MCF_EDGE> &edges, const std::vector<int32_t> &r, bool print,
                     std::vector<size_t> *violated)
{
    // Skipped edges are passed over even when r breaks them. Indices are appended to violated,
    // which is not cleared here, so a caller that reuses the vector must empty it first.
    int failed = 0;
    for (size_t i = 0; i < edges.size(); ++i) {
        const RTM_RACAD_MCF_EDGE &e = edges[i];
        if (!e.m_kept)
            continue;
        // The slack of the constraint, taken in 64 bits so that extreme 32-bit values cannot wrap.
        // With r(src) = 2, weight 1 and r(dst) = 4 it is -1, a violation by one.
        const int64_t v = int64_t(r[e.m_src]) + e.m_weight - r[e.m_dst];
        if (v >= 0)
            continue;
        if (print) {
            rtm_dbg_print("Found unrelaxed constraint edge violation");
            rtm_dbg_print("Source node %u, Dest node %u, violation = %lld", e.m_src, e.m_dst, static_cast<long long>(v));
        }
        if (violated != nullptr)
            violated->push_back(i);
        ++failed;
    }
    return failed;
}

// Complementary slackness of a flow against potentials, arc by arc.
void check_optimality(int64_t cost, int64_t pi_src, int64_t pi_dst, int64_t flow, int64_t capacity)
{
    // A negative reduced cost means more flow would pay off, so the arc must be full; a positive
    // one means the arc must be empty; at zero any flow within the capacity will do. Together with
    // flow balance these conditions prove the flow optimal.
    const int64_t rc = cost + pi_src - pi_dst;
    if (rc < 0 && flow != capacity)
        RTM_INTERNAL_ERROR("flow == capacity");
    if (rc > 0 && flow != 0)
        RTM_INTERNAL_ERROR("flow == 0");
    if (flow < 0)
        RTM_INTERNAL_ERROR("flow >= 0");
    if (flow > capacity)
        RTM_INTERNAL_ERROR("flow <= capacity");
}

double seconds_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The solver's result before it is mapped to an outcome code. OVERFLOW from 16-bit costs leads to
// a 64-bit solve and PIVOT_LIMIT leads to cost scaling, so neither reaches the caller as a code.
enum class SIMPLEX_RESULT { INFEASIBLE, OPTIMAL, UNBOUNDED, PIVOT_LIMIT, OVERFLOW };

// One network-simplex solve with cost type C; r receives the result on OPTIMAL.
template <typename C>
SIMPLEX_RESULT solve_simplex(const FLOW_PROBLEM &fp, const std::vector<RTM_RACAD_MCF_EDGE> &edges,
                             const std::vector<int32_t> &r_bf, uint32_t host, const RTM_RACAD_MCF_SETTINGS &s,
                             RTM_RACAD_MCF_OUTCOME &out)
{
    using NS = rtm_lemon::NetworkSimplex<lemon::SmartDigraph, C>;
    rtm_lemon::NetworkSimplexSettings ns_settings;
    ns_settings.datatype_check = false;
    ns_settings.block_size = s.m_block_size;
    ns_settings.threads = s.m_threads;
    NS ns(true, false, ns_settings);

    // The arcs handed to the solver: from the highest arc id down; unrelaxed arcs only up to the
    // threshold.
    int skipped = 0, relaxed = 0, unrelaxed = 0, max_node = 0;
    int64_t unrelaxed_seen = 0;
    std::vector<int> handed;
    handed.reserve(fp.m_arcs.size());
    // The host arcs were appended last, so the downward walk meets them first, then the
    // constraints of the later edges. When the threshold bites, it is the hard arcs of the
    // earliest edges that are held back.
    for (size_t k = fp.m_arcs.size(); k-- > 0;) {
        const FLOW_ARC &a = fp.m_arcs[k];
        // Taken before the threshold test, so the ends of a held-back arc count as well.
        max_node = std::max({max_node, a.m_src, a.m_dst});
        if (a.m_capacity == UNRELAXED) {
            // The count is raised before the comparison, so a threshold of 3 hands over two hard
            // arcs and holds back the third and later ones. Timing and host arcs do not count
            // towards it.
            if (++unrelaxed_seen >= s.m_arc_threshold) {
                ++skipped;
                continue;
            }
            ++unrelaxed;
        } else {
            ++relaxed;
        }
        handed.push_back(static_cast<int>(k));
    }
    rtm_dbg_print("Number of arcs in CG: %lu", static_cast<unsigned long>(fp.m_arcs.size()));
    rtm_dbg_print("Skipped %d arcs in the solver (relaxed: %d, unrelaxed: %d)", skipped, relaxed, unrelaxed);
    out.m_skipped_arcs = skipped;
    // Every flow node exists in the solver, also one whose arcs were all skipped.
    const int nodes = std::max(max_node + 1, static_cast<int>(fp.m_graph_of.size()));
    for (int v = 0; v < nodes; ++v)
        ns.addNode();
    for (int k : handed) {
        const FLOW_ARC &a = fp.m_arcs[static_cast<size_t>(k)];
        ns.addArc(a.m_src, a.m_dst, a.m_cost, a.m_capacity);
    }
    const int host_flow = fp.m_node_of[host];
    // These arcs tie a node to the host by its incoming value: r_BF = 5 adds r(j) <= 5, and r_BF =
    // -3 adds r(j) >= -3 through an arc in the other direction. The incoming solution meets them
    // with equality, so they cannot make the constraints contradictory.
    if (s.m_constrain_skew_bounds) {
        for (uint32_t j = 0; j < fp.m_node_of.size(); ++j) {
            const int fj = fp.m_node_of[j];
            if (j == host || fj < 0 || r_bf[j] == 0)
                continue;
            if (r_bf[j] > 0)
                ns.addArc(host_flow, fj, r_bf[j], UNRELAXED);
            else
                ns.addArc(fj, host_flow, -int64_t(r_bf[j]), UNRELAXED);
        }
    }
    ns.hostNode(host_flow);

    const auto t0 = std::chrono::steady_clock::now();
    const uint64_t i0 = RTM_INSTRUCTION_COUNTER().read();
    const int rule = s.m_pivot_rule;
    ns.reset(rule == NS::PARALLEL_BLOCK_SEARCH);
    // Stays INFEASIBLE when init fails or the pivot rule is outside the known range, so a wrong
    // rule number is reported as an infeasible problem without any pivoting.
    typename NS::ProblemType res = NS::INFEASIBLE;
    if (ns.init() && rule >= NS::FIRST_ELIGIBLE && rule <= NS::PARALLEL_BLOCK_SEARCH)
        res = ns.run(rule, LOG_NAME, nullptr, true, s.m_pivot_limit);
    rtm_dbg_print("Network simplex took %.2f seconds", seconds_since(t0));
    rtm_dbg_print("Network simplex took %s giga-instructions",
                  rtm_giga_instr_text(RTM_INSTRUCTION_COUNTER().read() - i0).c_str());
    switch (res) {
    case NS::INFEASIBLE:
        return SIMPLEX_RESULT::INFEASIBLE;
    case NS::UNBOUNDED:
        return SIMPLEX_RESULT::UNBOUNDED;
    case NS::PIVOT_LIMIT:
        return SIMPLEX_RESULT::PIVOT_LIMIT;
    case NS::POTENTIAL_OVERFLOW:
        return SIMPLEX_RESULT::OVERFLOW;
    case NS::OPTIMAL:
        break;
    default:
        RTM_INTERNAL_ERROR("Unknown min cost flow solver return code");
    }
    auto take_result = [&]() {
        // Potentials are fixed only up to a common constant. Subtracting the host's gives r(host)
        // = 0: with a host potential of 7, a node at 10 gets r = 3.
        const int64_t ph = ns.potential(host_flow);
        for (size_t v = 0; v < fp.m_graph_of.size(); ++v)
            out.m_r[fp.m_graph_of[v]] = static_cast<int32_t>(int64_t(ns.potential(static_cast<int>(v))) - ph);
    };
    take_result();
    rtm_dbg_print("Min cost flow problem is feasible, and can find an optimal solution.");
    // Repair passes: kept constraints that the threshold held back and the result violates join
    // the network as hard arcs, and the simplex continues from its tree. Every added arc is met by
    // r_BF, so the network stays feasible and bounded.
    std::vector<size_t> violated;
    int failed = count_violations(edges, out.m_r, true, &violated);
    // An optimal result meets every hard arc in the network, so a violated edge can only be one
    // that was held back, and once added it is not violated again. The loop therefore ends after
    // at most as many passes as there are held-back arcs.
    for (int pass = 1; failed != 0; ++pass) {
        rtm_dbg_print("Adding %d failed arcs in pass %d", failed, pass);
        for (size_t i : violated) {
            const RTM_RACAD_MCF_EDGE &e = edges[i];
            // Both ends already have flow nodes, because every kept edge was numbered. The weight
            // fits C too, since the 16-bit test covered the kept edges before any threshold was
            // applied.
            ns.addNewArc(fp.m_node_of[e.m_src], fp.m_node_of[e.m_dst], e.m_weight, UNRELAXED);
        }
        rtm_dbg_print("Added %d additional arcs", failed);
        out.m_repair_arcs += failed;
        ++out.m_repair_passes;
        const auto t1 = std::chrono::steady_clock::now();
        const uint64_t i1 = RTM_INSTRUCTION_COUNTER().read();
        const typename NS::ProblemType again = ns.continueRun(LOG_NAME);
        // Potentials can outgrow 16 bits here even though the first run fitted. The caller then
        // discards the partial result and repair counts and starts again with wider costs.
        if (again == NS::POTENTIAL_OVERFLOW)
            return SIMPLEX_RESULT::OVERFLOW;
        if (again != NS::OPTIMAL)
            RTM_INTERNAL_ERROR("res == NETWORK_SIMPLEX::OPTIMAL");
        take_result();
        // count_violations appends, so without this the next pass would add the arcs of this pass
        // a second time.
        violated.clear();
        failed = count_violations(edges, out.m_r, true, &violated);
        rtm_dbg_print("Pass with %d failed constraints", failed);
        rtm_dbg_print("Network simplex took %.2f seconds", seconds_since(t1));
        rtm_dbg_print("Network simplex took %s giga-instructions",
                      rtm_giga_instr_text(RTM_INSTRUCTION_COUNTER().read() - i1).c_str());
    }
    for (int i = 0; i < ns.inputArcNum(); ++i)
        check_optimality(ns.arcCost(i), ns.potential(ns.arcSource(i)), ns.potential(ns.arcTarget(i)), ns.flow(i),
                         ns.arcCapacity(i));
    return SIMPLEX_RESULT::OPTIMAL;
}

// The fallback after the pivot limit: cost scaling over the whole flow problem, its costs reduced
// by r_BF so that every hard arc starts non-negative.
int solve_cost_scaling(const FLOW_PROBLEM &fp, const std::vector<RTM_RACAD_MCF_EDGE> &edges,
                       const std::vector<int32_t> &r_bf, uint32_t host, const RTM_RACAD_MCF_SETTINGS &s,
                       RTM_RACAD_MCF_OUTCOME &out)
{
    rtm_dbg_print("Runtime of the solver was excessive, will use cost-scaling instead");
    rtm_dbg_print("Modifying the costs for cost-scaling");
    lemon::SmartDigraph g;
    g.reserveNode(static_cast<int>(fp.m_graph_of.size()));
    g.reserveArc(static_cast<int>(fp.m_arcs.size()));
    for (size_t v = 0; v < fp.m_graph_of.size(); ++v)
        g.addNode();
    lemon::SmartDigraph::ArcMap<int64_t> cost(g), cap(g);
    for (const FLOW_ARC &a : fp.m_arcs) {
        const lemon::SmartDigraph::Arc arc = g.addArc(g.nodeFromId(a.m_src), g.nodeFromId(a.m_dst));
        // The slack of the constraint under r_BF: weight 3 with r_BF(src) = 1 and r_BF(dst) = 4
        // gives 0. Shifting the costs by node values changes the cost of no circulation, as the
        // shifts cancel around every cycle.
        const int64_t c = a.m_cost + r_bf[fp.m_graph_of[static_cast<size_t>(a.m_src)]] -
                          r_bf[fp.m_graph_of[static_cast<size_t>(a.m_dst)]];
        // A hard arc is met by r_BF; a relaxed arc (host or timing arc) may start negative.
        if (!(c >= 0 || a.m_capacity != UNRELAXED))
            RTM_INTERNAL_ERROR("new_cost >= 0 || flow_problem.get_capacity(a) == 1");
        cost[arc] = c;
        cap[arc] = a.m_capacity;
    }
    uint64_t counter = 0;
    rtm_lemon::CostScaling<lemon::SmartDigraph> cs(g, s.m_threads, &counter);
    cs.costMap(cost).upperMap(cap);
    const auto t0 = std::chrono::steady_clock::now();
    const uint64_t i0 = RTM_INSTRUCTION_COUNTER().read();
    const auto res = cs.run(LOG_NAME, rtm_lemon::CostScalingRefine::PARTIAL_AUGMENT, 16);
    if (res == rtm_lemon::CostScalingRefine::OPTIMAL)
        rtm_dbg_print("%s: Total paths augmented: %lu", LOG_NAME, static_cast<unsigned long>(cs.passCount()));
    rtm_dbg_print("Cost-scaling took %.2f seconds", seconds_since(t0));
    rtm_dbg_print("Cost-scaling took %s giga-instructions",
                  rtm_giga_instr_text(RTM_INSTRUCTION_COUNTER().read() - i0).c_str());
    // Any result other than OPTIMAL or UNBOUNDED is reported as infeasible, and out.m_r keeps the
    // zeros set by the caller.
    if (res != rtm_lemon::CostScalingRefine::OPTIMAL)
        return res == rtm_lemon::CostScalingRefine::UNBOUNDED ? RTM_RACAD_MCF_OUTCOME::UNBOUNDED
                                                               : RTM_RACAD_MCF_OUTCOME::INFEASIBLE;
    rtm_dbg_print("Min cost flow problem is feasible, and can find an optimal solution.");
    const int64_t ph = cs.potential(g.nodeFromId(fp.m_node_of[host]));
    for (size_t v = 0; v < fp.m_graph_of.size(); ++v) {
        const uint32_t gv = fp.m_graph_of[v];
        // The costs were shifted by r_BF, so the potentials are corrections to it and r_BF must be
        // added back. With r_BF = 4, a potential of 5 and a host potential of 7 the result is 2.
        out.m_r[gv] = static_cast<int32_t>(r_bf[gv] + cs.potential(g.nodeFromId(static_cast<int>(v))) - ph);
    }
    // The arc threshold is not applied in this solve, so there is nothing to repair and a violated
    // constraint is an internal error.
    if (count_violations(edges, out.m_r, true, nullptr) != 0)
        RTM_INTERNAL_ERROR("failed == 0");
    for (lemon::SmartDigraph::ArcIt a(g); a != lemon::INVALID; ++a)
        check_optimality(cost[a], cs.potential(g.source(a)), cs.potential(g.target(a)), cs.flow(a), cap[a]);
    out.m_cost_scaling = true;
    return RTM_RACAD_MCF_OUTCOME::OPTIMAL;
}

} // namespace

int64_t rtm_racad_mcf_objective(uint32_t node_count, uint32_t host, const std::vector<RTM_RACAD_MCF_EDGE> &edges,
                                const std::vector<int32_t> &r, int64_t setup_cost)
{
    std::vector<uint8_t> used(node_count, 0);
    int64_t sum = 0;
    for (const RTM_RACAD_MCF_EDGE &e : edges) {
        if (!e.m_kept)
            continue;
        // Nodes are marked once here and summed afterwards, so a node with many edges adds its |r|
        // a single time.
        used[e.m_src] = used[e.m_dst] = 1;
        if (e.m_has_timing_arc)
            sum += setup_cost * std::max<int64_t>(0, int64_t(r[e.m_dst]) - r[e.m_src] - e.m_timing_weight);
    }
    // A node that no kept edge touches has no flow node and is left out, which keeps this sum in
    // line with the network's host arcs. With a setup cost of 16, an edge from r = 0 to r = 5 with
    // timing weight 3 adds 32, and the second node adds 5 more.
    for (uint32_t v = 0; v < node_count; ++v)
        if (used[v] && v != host)
            sum += std::llabs(int64_t(r[v]) - r[host]);
    return sum;
}

RTM_RACAD_MCF_OUTCOME rtm_racad_solve_min_cost_flow(uint32_t node_count, uint32_t host,
                                                    const std::vector<RTM_RACAD_MCF_EDGE> &edges,
                                                    const std::vector<int32_t> &r_bf,
                                                    const RTM_RACAD_MCF_SETTINGS &s,
                                                    const std::function<std::string(size_t)> &edge_text)
{
    RTM_ASSERT(host < node_count && r_bf.size() == node_count);
    int32_t lo = std::numeric_limits<int32_t>::max(), hi = std::numeric_limits<int32_t>::min();
    for (int32_t v : r_bf) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    rtm_dbg_print("Min skew before MCF: %d, max skew: %d", lo, hi);
    // Skew is measured from the host, and both the skew bounds and the cost-scaling result use
    // r_BF without subtracting the host's value.
    if (r_bf[host] != 0)
        RTM_INTERNAL_ERROR("solution->get_r(m_constraint_graph->get_host_node_id()) == 0");

    RTM_RACAD_MCF_OUTCOME out;
    out.m_r.assign(node_count, 0);
    FLOW_PROBLEM fp;
    fp.m_node_of.assign(node_count, -1);
    fp.m_arcs.reserve(edges.size() + 2 * node_count);
    // The host is flow node 0 (the two-phase pivot rule needs it there).
    fp.flow_node(host);
    // Whether every cost of the network fits 16 bits; otherwise 64-bit costs solve it.
    bool narrow = !s.m_force_wide_costs;
    int timing_arcs = 0;
    for (size_t i = 0; i < edges.size(); ++i) {
        const RTM_RACAD_MCF_EDGE &e = edges[i];
        if (!e.m_kept)
            continue;
        RTM_ASSERT(e.m_src < node_count && e.m_dst < node_count);
        const int src = fp.flow_node(e.m_src);
        const int dst = fp.flow_node(e.m_dst);
        // Kept constraints that r_BF meets cannot contradict each other. The repair passes and the
        // non-negative start of cost scaling both depend on this, so a bad input stops here and
        // names its edge.
        if (int64_t(e.m_weight) + r_bf[e.m_src] - r_bf[e.m_dst] < 0) {
            const std::string text = edge_text ? edge_text(i) : std::to_string(i);
            RTM_INTERNAL_ERROR("BF solution MCF received does not satisfy the constraint %s", text.c_str());
        }
        narrow = narrow && fits16(e.m_weight);
        fp.m_arcs.push_back({src, dst, e.m_weight, UNRELAXED});
        // A timing weight equal to the hard weight needs no arc: the hard arc already rules out
        // the miss, so its cost would be zero.
        if (e.m_has_timing_arc && e.m_timing_weight != e.m_weight) {
            narrow = narrow && fits16(e.m_timing_weight);
            fp.m_arcs.push_back({src, dst, e.m_timing_weight, s.m_setup_cost});
            ++timing_arcs;
        }
    }
    if (timing_arcs > 0)
        rtm_dbg_print("Number of timing cost arcs: %d", timing_arcs);
    // Two zero-cost arcs of capacity 1, one each way, express |r(v)|: moving v from the host by
    // one in either direction costs one unit. The loop starts at 1 because the host is flow node
    // 0.
    for (size_t v = 1; v < fp.m_graph_of.size(); ++v) {
        fp.m_arcs.push_back({static_cast<int>(v), 0, 0, 1});
        fp.m_arcs.push_back({0, static_cast<int>(v), 0, 1});
    }
    // The bound arcs use r_BF as their cost, so these values must fit the narrow type as well.
    if (s.m_constrain_skew_bounds)
        for (uint32_t j = 0; j < node_count; ++j)
            if (fp.m_node_of[j] >= 0)
                narrow = narrow && fits16(r_bf[j]);
    if (!narrow)
        rtm_dbg_print("The network has costs beyond 16 bits: the simplex uses 64-bit costs");

    // When a cost is already too wide, OVERFLOW is used as the starting result, which leads
    // straight to the 64-bit solve below.
    SIMPLEX_RESULT res = narrow ? solve_simplex<int16_t>(fp, edges, r_bf, host, s, out) : SIMPLEX_RESULT::OVERFLOW;
    if (narrow && res == SIMPLEX_RESULT::OVERFLOW) {
        rtm_dbg_print("The potentials of the network pass 16 bits: solving again with 64-bit costs");
        // An overflow in a repair pass comes after results and repair counts were written, so they
        // are cleared before the second solve.
        out.m_r.assign(node_count, 0);
        out.m_repair_passes = out.m_repair_arcs = 0;
    }
    if (res == SIMPLEX_RESULT::OVERFLOW) {
        out.m_wide_costs = true;
        res = solve_simplex<int64_t>(fp, edges, r_bf, host, s, out);
        if (res == SIMPLEX_RESULT::OVERFLOW)
            RTM_INTERNAL_ERROR("the min-cost-flow potentials do not fit 64 bits");
    }
    switch (res) {
    case SIMPLEX_RESULT::OPTIMAL:
        out.m_code = RTM_RACAD_MCF_OUTCOME::OPTIMAL;
        break;
    case SIMPLEX_RESULT::PIVOT_LIMIT:
        out.m_r.assign(node_count, 0);
        out.m_code = solve_cost_scaling(fp, edges, r_bf, host, s, out);
        break;
    case SIMPLEX_RESULT::UNBOUNDED:
        out.m_code = RTM_RACAD_MCF_OUTCOME::UNBOUNDED;
        break;
    default:
        out.m_code = RTM_RACAD_MCF_OUTCOME::INFEASIBLE;
        break;
    }
    // With either failure code m_r is all zeros and the objective stays 0, so callers must look at
    // m_code before using the result.
    if (out.m_code == RTM_RACAD_MCF_OUTCOME::INFEASIBLE)
        rtm_dbg_print("Min cost flow problem is infeasible. The flow-balance constraints cannot be satisfied.");
    else if (out.m_code == RTM_RACAD_MCF_OUTCOME::UNBOUNDED)
        rtm_dbg_print("Min cost flow problem is unbounded. There is an edge with negative cost and infinite capacity.");
    else
        out.m_objective = rtm_racad_mcf_objective(node_count, host, edges, out.m_r, s.m_setup_cost);
    return out;
}
