// Connection criticality from the host's timing analysis (see the header).
#include "host/flow/place_criticality.h"

#include <algorithm>
#include <cmath>

#include "host/flow/place_atoms.h"
#include "host/sta/sta_slack_calculator.h"
#include "host/tdb/tdb_netlist.h"

namespace {

// Worst 1 - slack / requirement over the setup path groups of an edge.
class CRITICALITY_CALLBACK : public STA_SLACK_CALCULATOR_CALLBACK_BASE
{
public:
    void on_slack(const STA_SLACK_CALCULATOR_HELPER &h) override
    {
        const int32_t slack = h.compute_slack();
        const int32_t req = h.get_latch_minus_launch_time(true);
        // Skipped groups leave m_crit as it was, so an edge with no usable group stays at 0. A
        // requirement of zero or less would divide by zero or flip the sign of the ratio.
        if (slack == STA_ILLEGAL_SLACK || slack == STA_MAX_SLACK || req <= 0)
            return;
        // A slack of 250 against a requirement of 1000 gives 0.75. Negative slack gives more than
        // 1 and is clamped to 1; slack beyond the requirement is clamped to 0.
        const float c = 1.0f - static_cast<float>(slack) / static_cast<float>(req);
        m_crit = std::max(m_crit, std::clamp(c, 0.0f, 1.0f));
    }
    float m_crit = 0.0f;
};

} // namespace

// The weight starts at 8, which is also the answer without criticality data, and grows with the
// net's worst sink. The net number indexes net_crit unchecked, so the data must be bound to the
// same view the net comes from.
int fit_net_weight(const FIT_CRITICALITY *criticality, int net)
{
    if (criticality == nullptr || criticality->empty())
        return 8;
    const float c = criticality->net_crit[static_cast<size_t>(net)];
    return 8 + static_cast<int>(std::lround(8.0f * FIT_CRITICALITY_MAX_NET_WEIGHT *
                                            std::pow(c, FIT_CRITICALITY_EXPONENT)));
}

bool fit_compute_criticality(const FIT_ATOM_VIEW &view, const TDB_NETLIST &netlist, FIT_CRITICALITY &crit,
                             std::string &error)
{
    STA_SLACK_CALCULATOR calc;
    if (!calc.set_analysis_types(STA_DO_LONG_PATH_ANALYSIS, netlist.get_corner_manager().get_max_corner(), true)) {
        error = "timing analysis failed";
        return false;
    }
    const auto &nets = view.netlist.nets();
    // Cleared only once the analysis has succeeded; on failure the caller's data stays as it was.
    crit = FIT_CRITICALITY();
    // Running sums of the sink counts: nets with 2, 0 and 3 sinks give 0, 2, 2, 5. Sink s of net n
    // sits at sink_start[n] + s, and the last entry is the total.
    crit.sink_start.assign(nets.size() + 1, 0);
    for (size_t n = 0; n < nets.size(); ++n)
        crit.sink_start[n + 1] = crit.sink_start[n] + static_cast<uint32_t>(nets[n].sinks.size());
    crit.sink_crit.assign(crit.sink_start.back(), 0.0f);
    crit.net_crit.assign(nets.size(), 0.0f);
    for (size_t n = 0; n < nets.size(); ++n) {
        // Clock nets keep their slots, at 0, so the offsets still match the view.
        if (nets[n].is_clock)
            continue;
        for (size_t s = 0; s < nets[n].sinks.size(); ++s) {
            const FIT_SINK &sink = nets[n].sinks[s];
            const auto &iterms = view.cell_iterms[static_cast<size_t>(sink.cell)];
            if (sink.input < 0 || static_cast<size_t>(sink.input) >= iterms.size() || iterms[sink.input] == nullptr)
                continue;
            const TDB_EDGE *edge = netlist.get_ic_edge_to_iterm(iterms[sink.input]);
            if (edge == nullptr)
                continue;
            // A new callback for each edge, because m_crit only rises and would carry over from
            // the previous sink.
            CRITICALITY_CALLBACK cb;
            calc.iterate_over_edge_slacks(cb, edge);
            crit.sink_crit[crit.sink_start[n] + s] = cb.m_crit;
            crit.net_crit[n] = std::max(crit.net_crit[n], cb.m_crit);
            // Keyed by the input terminal rather than by net and sink number, so
            // fit_bind_criticality can find the value again in a view numbered differently.
            crit.iterm_crit[iterms[sink.input]] = cb.m_crit;
        }
    }
    return true;
}

// Runs no timing analysis. The result points at `to`, which must outlive its use; a null `from`
// gives null and leaves `to` alone.
const FIT_CRITICALITY *fit_bind_criticality(const FIT_CRITICALITY *from, const FIT_ATOM_VIEW &view,
                                            FIT_CRITICALITY &to)
{
    if (from == nullptr)
        return nullptr;
    const auto &nets = view.netlist.nets();
    FIT_CRITICALITY bound;
    bound.iterm_crit = from->iterm_crit;
    bound.sink_start.assign(nets.size() + 1, 0);
    for (size_t n = 0; n < nets.size(); ++n)
        bound.sink_start[n + 1] = bound.sink_start[n] + static_cast<uint32_t>(nets[n].sinks.size());
    bound.sink_crit.assign(bound.sink_start.back(), 0.0f);
    bound.net_crit.assign(nets.size(), 0.0f);
    for (size_t n = 0; n < nets.size(); ++n)
        for (size_t s = 0; s < nets[n].sinks.size(); ++s) {
            const FIT_SINK &sink = nets[n].sinks[s];
            const auto &iterms = view.cell_iterms[static_cast<size_t>(sink.cell)];
            if (sink.input < 0 || static_cast<size_t>(sink.input) >= iterms.size() || iterms[sink.input] == nullptr)
                continue;
            const auto it = bound.iterm_crit.find(iterms[sink.input]);
            // Inputs without a stored value, such as those of clock nets, stay at 0.
            if (it == bound.iterm_crit.end())
                continue;
            bound.sink_crit[bound.sink_start[n] + s] = it->second;
            bound.net_crit[n] = std::max(bound.net_crit[n], it->second);
        }
    to = std::move(bound);
    return &to;
}
