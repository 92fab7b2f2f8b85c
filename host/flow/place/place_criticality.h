// Criticality of every connection of a fitted design, from the host's timing analysis: for each
// net sink (cell input) the largest fit_connection_criticality over the setup path groups through
// the timing edge that reaches it (0 for untimed sinks). When the retiming-aware
// prediction has written its clock skews into the timing netlist, the analysis includes them, so
// the connections that stay critical after retiming weigh most. The placer's improvement passes
// weigh each net's wire length by fit_net_weight (FIT_PLACE_OPTIONS::criticality) and the router
// prices each sink's search by its criticality (FIT_ROUTE_OPTIONS::criticality). Used by
// `vexel fit --retiming-aware`.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class CDB_ATOM_ITERM;
struct FIT_ATOM_VIEW;
class FIT_NETLIST;
class TDB_EDGE;
class TDB_NETLIST;

struct FIT_CRITICALITY
{
    std::vector<uint32_t> sink_start; // by net: first entry of its sinks in sink_crit (nets + 1 entries)
    std::vector<float> sink_crit;     // by net sink
    std::vector<float> net_crit;      // by net: its most critical sink
    // By the atom input each sink reaches: what a fit of the same atoms with another view (the fit
    // with depopulation builds its view anew) binds to its own nets (fit_bind_criticality).
    std::unordered_map<const CDB_ATOM_ITERM *, float> iterm_crit;

    float sink(int net, size_t sink_index) const
    {
        const size_t i = sink_start[static_cast<size_t>(net)] + sink_index;
        return i < sink_start[static_cast<size_t>(net) + 1] ? sink_crit[i] : 0.0f;
    }
    bool empty() const { return net_crit.empty(); }
};

// Exponent of the criticality in the weights (sharpens the difference between critical and
// non-critical connections) and the largest extra weight of a net in the placer.
constexpr float FIT_CRITICALITY_EXPONENT = 2.0f;
constexpr int FIT_CRITICALITY_MAX_NET_WEIGHT = 8;

// Wire-length weight of a net in eighths: 8 for a net without criticality, up to
// 8 * (1 + FIT_CRITICALITY_MAX_NET_WEIGHT) for the most critical one.
int fit_net_weight(const FIT_CRITICALITY *criticality, int net);

// Criticality of a connection whose path group has this slack and requirement (ps) and whose worst
// slack over the design is worst_slack: 1 - slack / requirement while the group meets its
// requirement, else 1 - (slack - worst_slack) / (requirement - worst_slack), so that on a clock
// constrained far below what the design reaches the connections still grade from the worst path
// (1) to those with slack to spare; clamped to [0, 1], 0 for a requirement <= 0.
float fit_connection_criticality(int32_t slack, int32_t requirement, int32_t worst_slack);

// Extra delays on clock edges for one criticality: the clock skews the retiming-aware prediction
// found, as the placer takes them from the engine's edge values after the engine has taken its own
// delays out of the netlist again. Each delay is added to the edge's maximum and minimum delay at
// the netlist's maximum corner for the analysis and taken out after it.
using FIT_CLOCK_DELAYS = std::vector<std::pair<TDB_EDGE *, int32_t>>;

// Fills crit from the last analysis of the netlist's maximum corner (the host's timing analysis is
// brought up to date first), with clock_delays (when given) in the analysis. False with error when
// the analysis failed; the netlist's delays are as they were either way.
bool fit_compute_criticality(const FIT_ATOM_VIEW &view, const TDB_NETLIST &netlist, FIT_CRITICALITY &crit,
                             std::string &error, const FIT_CLOCK_DELAYS *clock_delays = nullptr);

// The criticality of from bound to the nets and sinks of view, by the atom input of each sink (0 for
// inputs from does not know, e.g. copies a depopulation made). Returns &to, or null when from is null.
const FIT_CRITICALITY *fit_bind_criticality(const FIT_CRITICALITY *from, const FIT_ATOM_VIEW &view,
                                            FIT_CRITICALITY &to);
