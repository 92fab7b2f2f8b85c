// Connection criticality from the host's timing analysis (see the header).
#include "host/flow/place/place_criticality.h"

#include <algorithm>
#include <cmath>

#include "host/flow/place/place_atoms.h"
#include "host/timing/sta/sta_slack_calculator.h"
#include "host/timing/tdb/tdb_netlist.h"

namespace {

// The setup path groups through an edge: slack and requirement of each.
class CRITICALITY_CALLBACK : public STA_SLACK_CALCULATOR_CALLBACK_BASE
{
public:
    // One reported slack with the requirement it was measured against; the group is kept so that
    // the slack can later be scaled by the worst slack of the same group.
    struct ENTRY
    {
        const STA_PATH_GROUP *group;
        int32_t slack;
        int32_t req;
    };
    void on_slack(const STA_SLACK_CALCULATOR_HELPER &h) override
    {
        const int32_t slack = h.compute_slack();
        const int32_t req = h.get_latch_minus_launch_time(true);
        // Entries dropped here also stay out of the group's worst slack, so a sentinel value or a
        // requirement of zero or less can't distort the scale of the other connections.
        if (slack == STA_ILLEGAL_SLACK || slack == STA_MAX_SLACK || req <= 0)
            return;
        m_entries.push_back({h.get_group(), slack, req});
    }
    std::vector<ENTRY> m_entries;
};

} // namespace

// Maps slack linearly to 0..1, where 1 is most critical. With requirement 1000 and worst slack
// 200, a slack of 250 gives 1 - 250/1000 = 0.75. With worst slack -500, a slack of -200 gives 1 -
// 300/1500 = 0.8, and the worst path itself gives 1. Slack above the requirement clamps to 0.
float fit_connection_criticality(int32_t slack, int32_t requirement, int32_t worst_slack)
{
    if (requirement <= 0)
        return 0.0f;
    // On a clock no path meets, the worst path of the group takes the place of the requirement:
    // its connections count 1 and the others in proportion to how far they are from it.
    const double wns = std::min<double>(worst_slack, 0.0);
    // The divisor is always positive, since requirement is above 0 here and wns is at most 0.
    const double c = 1.0 - (static_cast<double>(slack) - wns) / (static_cast<double>(requirement) - wns);
    return std::clamp(static_cast<float>(c), 0.0f, 1.0f);
}

// Integer weight with 8 as the neutral value, which is also the result when there is no
// criticality data. A net of criticality 1 gets 8 + 8 * FIT_CRITICALITY_MAX_NET_WEIGHT. The index
// isn't checked, so the criticality must be computed or bound for the netlist that net indexes.
int fit_net_weight(const FIT_CRITICALITY *criticality, int net)
{
    if (criticality == nullptr || criticality->empty())
        return 8;
    const float c = criticality->net_crit[static_cast<size_t>(net)];
    return 8 + static_cast<int>(std::lround(8.0f * FIT_CRITICALITY_MAX_NET_WEIGHT *
                                            std::pow(c, FIT_CRITICALITY_EXPONENT)));
}

namespace {

// The clock delays of one criticality, in the netlist while it lives.
class SCOPED_CLOCK_DELAYS
{
public:
    SCOPED_CLOCK_DELAYS(const FIT_CLOCK_DELAYS *delays, const TDB_CORNER *corner) : m_delays(delays), m_corner(corner)
    {
        add(1);
    }
    // Takes out exactly what the constructor added, so the delay map must outlive this object and
    // stay unchanged meanwhile.
    ~SCOPED_CLOCK_DELAYS() { add(-1); }
    SCOPED_CLOCK_DELAYS(const SCOPED_CLOCK_DELAYS &) = delete;
    SCOPED_CLOCK_DELAYS &operator=(const SCOPED_CLOCK_DELAYS &) = delete;

private:
    void add(int32_t sign) const
    {
        if (m_delays == nullptr)
            return;
        for (const auto &[edge, delay] : *m_delays) {
            edge->add_delay(TDB_MAX, sign * delay, m_corner);
            edge->add_delay(TDB_MIN, sign * delay, m_corner);
        }
    }
    const FIT_CLOCK_DELAYS *m_delays;
    const TDB_CORNER *m_corner;
};

} // namespace

bool fit_compute_criticality(const FIT_ATOM_VIEW &view, const TDB_NETLIST &netlist, FIT_CRITICALITY &crit,
                             std::string &error, const FIT_CLOCK_DELAYS *clock_delays)
{
    // Declared before the calculator so that the analysis sees the delays; they are removed on
    // every return, including the failed one.
    const SCOPED_CLOCK_DELAYS delays(clock_delays, netlist.get_corner_manager().get_max_corner());
    STA_SLACK_CALCULATOR calc;
    if (!calc.set_analysis_types(STA_DO_LONG_PATH_ANALYSIS, netlist.get_corner_manager().get_max_corner(), true)) {
        error = "timing analysis failed";
        return false;
    }
    const auto &nets = view.netlist.nets();
    // Cleared only after the analysis has succeeded, so a failure leaves the caller's old
    // criticality as it was.
    crit = FIT_CRITICALITY();
    // Running offsets into the flat sink array: nets with 2, 0 and 3 sinks give 0, 2, 2, 5, and
    // sink s of net n sits at sink_start[n] + s.
    crit.sink_start.assign(nets.size() + 1, 0);
    for (size_t n = 0; n < nets.size(); ++n)
        crit.sink_start[n + 1] = crit.sink_start[n] + static_cast<uint32_t>(nets[n].sinks.size());
    crit.sink_crit.assign(crit.sink_start.back(), 0.0f);
    crit.net_crit.assign(nets.size(), 0.0f);
    // First the path groups through every sink and the worst slack of each group, then every
    // sink's criticality against the worst slack of its groups.
    struct SINK_GROUPS
    {
        size_t net, sink;
        const CDB_ATOM_ITERM *iterm;
        size_t first, last; // its entries in entries
    };
    std::vector<SINK_GROUPS> sinks;
    std::vector<CRITICALITY_CALLBACK::ENTRY> entries;
    std::unordered_map<const STA_PATH_GROUP *, int32_t> worst;
    for (size_t n = 0; n < nets.size(); ++n) {
        // Clock nets keep criticality 0 and get no iterm_crit entries.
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
            CRITICALITY_CALLBACK cb;
            calc.iterate_over_edge_slacks(cb, edge);
            // The range is taken before the entries are appended below, so entries.size() is still
            // the index of the first one. An edge without usable slacks gets an empty range and
            // ends with criticality 0.
            sinks.push_back({n, s, iterms[sink.input], entries.size(), entries.size() + cb.m_entries.size()});
            for (const CRITICALITY_CALLBACK::ENTRY &e : cb.m_entries) {
                const auto [it, added] = worst.emplace(e.group, e.slack);
                if (!added)
                    it->second = std::min(it->second, e.slack);
                entries.push_back(e);
            }
        }
    }
    // Needs its own pass, because a group's worst slack is final only once every sink has been
    // visited.
    for (const SINK_GROUPS &sg : sinks) {
        float c = 0.0f;
        for (size_t i = sg.first; i < sg.last; ++i)
            c = std::max(c, fit_connection_criticality(entries[i].slack, entries[i].req, worst.at(entries[i].group)));
        crit.sink_crit[crit.sink_start[sg.net] + sg.sink] = c;
        crit.net_crit[sg.net] = std::max(crit.net_crit[sg.net], c);
        crit.iterm_crit[sg.iterm] = c;
    }
    return true;
}

// Carries criticality over to a view whose nets or sinks may be numbered differently, matching by
// input term instead of index. The result points to the caller's object, or is null with that
// object untouched when there is no source.
const FIT_CRITICALITY *fit_bind_criticality(const FIT_CRITICALITY *from, const FIT_ATOM_VIEW &view,
                                            FIT_CRITICALITY &to)
{
    if (from == nullptr)
        return nullptr;
    const auto &nets = view.netlist.nets();
    // Built aside and moved in at the end, so source and destination may be the same object.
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
            // Input terms without a computed value stay at 0.
            if (it == bound.iterm_crit.end())
                continue;
            bound.sink_crit[bound.sink_start[n] + s] = it->second;
            bound.net_crit[n] = std::max(bound.net_crit[n], it->second);
        }
    to = std::move(bound);
    return &to;
}
