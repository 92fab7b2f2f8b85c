// Clock summaries and worst-path reports.
#include "host/timing/sta/sta_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>

#include "host/timing/sta/sta_analysis.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/sta/sta_tag_merge.h"
#include "host/timing/tdb/tdb_manager.h"

namespace {

// Turns one analysis result into per-clock summaries, end point slacks and traced worst paths. The
// functions that need an analysis first ask the timer for a result over the analysis corners, and
// give up with the timer's error when there is none. Slack comes from pairing the arrivals at a
// keeper's input with the required times there: the two keys select a path group, which gives the
// clocks, the requirement and whether the pair is false. The Fmax printout and the tmin list are
// built on sta_clock_summaries, and sta_format_paths only prints what sta_report_timing collected.
std::string node_name(const TDB_NETLIST &nl, int id)
{
    std::string s;
    nl.get_node(id)->get_string_name(&nl, s);
    return s;
}

// Latest (setup) or earliest (hold) arrivals of the given start points only, per launch key.
// Without a start point filter they are the analysis's own arrivals (cr set).
struct FORWARD
{
    // Indexed by node id. Either these vectors are filled or cr is set, and out() and in() hide
    // which. The spans and cr borrow their data, so the analysis result must outlive this object.
    std::vector<std::vector<STA_ARRIVAL>> own_out, own_in;
    const STA_CORNER_RESULT *cr = nullptr;
    std::span<const STA_ARRIVAL> out(int v) const { return cr ? cr->arr_out[v] : std::span<const STA_ARRIVAL>(own_out[v]); }
    std::span<const STA_ARRIVAL> in(int v) const { return cr ? cr->arr_in[v] : std::span<const STA_ARRIVAL>(own_in[v]); }
};

// Repeats the forward propagation of one corner with only the marked keepers as sources, because
// the analysis's own arrivals mix all start points that share a launch key. It takes two passes
// over res.order: first the outputs of all nodes, then the inputs of the keepers.
FORWARD forward_from(const STA_ANALYSIS_RESULT &res, const STA_CORNER_RESULT &cr, const TDB_CORNER *corner,
                     const std::vector<uint8_t> &is_start)
{
    const TDB_NETLIST &nl = *res.netlist;
    const int n = nl.get_node_count();
    FORWARD f;
    f.own_out.assign(n, {});
    f.own_in.assign(n, {});
    const size_t num_keys = res.launch_keys.size();
    // Two arrivals with the same launch key become one that keeps the latest max and the earliest
    // min of each index, so the same data serves setup and hold.
    auto combine = [](STA_ARRIVAL &x, const STA_ARRIVAL &a) {
        for (int t = 0; t < 2; ++t) {
            x.max[t] = std::max(x.max[t], a.max[t]);
            x.min[t] = std::min(x.min[t], a.min[t]);
        }
    };
    // Relies on the order placing a combinational node after its fan-ins, as their own_out is read
    // here. Keepers stop propagation: a marked one starts with the analysis's output arrivals, and
    // an unmarked one stays empty, so nothing launched there reaches an end point.
    for (int v : res.order) {
        const TDB_NODE *nd = nl.get_node(v);
        if (nd->is_keeper()) {
            if (is_start[v])
                f.own_out[v].assign(cr.arr_out[v].begin(), cr.arr_out[v].end());
            continue;
        }
        STA_TAG_MERGE<STA_ARRIVAL> tags(f.own_out[v], num_keys);
        for (auto it = nd->begin_fanin(); it != nd->end_fanin(); ++it)
            if (!it->is_cut() && it->get_src_id() >= 0)
                for (auto &a : f.own_out[it->get_src_id()])
                    tags.merge(sta_through_edge(a, **it, corner), combine);
    }
    // This is a separate pass because a keeper's fan-in may come later in the order than the
    // keeper itself. Only capture edges count, so an edge into the keeper that captures no data
    // gives no arrival.
    for (int v : res.order) {
        const TDB_NODE *nd = nl.get_node(v);
        if (!nd->is_keeper())
            continue;
        STA_TAG_MERGE<STA_ARRIVAL> tags(f.own_in[v], num_keys);
        for (auto it = nd->begin_fanin(); it != nd->end_fanin(); ++it)
            if (!it->is_cut() && sta_is_capture_edge(*nd, **it) && it->get_src_id() >= 0)
                for (auto &a : f.own_out[it->get_src_id()])
                    tags.merge(sta_through_edge(a, **it, corner), combine);
    }
    return f;
}

// Names are compared whole, without wildcards, and an empty list accepts every name.
bool matches(const std::vector<std::string> &patterns, const std::string &name)
{
    if (patterns.empty())
        return true;
    return std::find(patterns.begin(), patterns.end(), name) != patterns.end();
}

} // namespace

// Fills one entry per constraint clock, in constraint order, so that a group's dst_clock can be
// used directly as an index into out. Each slack is the minimum over the corners that run that
// kind of analysis.
bool sta_clock_summaries(std::vector<STA_CLOCK_SUMMARY> &out, std::string &error)
{
    out.clear();
    STA_DB_MGR *db = sta_get_db_mgr();
    auto res = db->get_timer()->get_result(db->analysis_corners());
    if (!res) {
        error = db->get_timer()->last_error();
        return false;
    }
    const auto &clocks = tdc_get_constraints().clocks();
    for (auto &c : clocks) {
        STA_CLOCK_SUMMARY s;
        s.clock_id = c.id;
        s.name = c.name;
        s.period_ps = c.period_ps;
        out.push_back(s);
    }
    std::vector<int> setup_corners = db->analysis_corners(STA_DO_LONG_PATH_ANALYSIS);
    std::vector<int> hold_corners = db->analysis_corners(STA_DO_SHORT_PATH_ANALYSIS);
    // Holds, per clock, the longest period that a same-clock setup path needs, in ps. It stays
    // empty for a clock without such a path, which leaves fmax_mhz as nullopt.
    std::vector<std::optional<int32_t>> same_clock(clocks.size());
    const TDB_NETLIST &nl = *res->netlist;
    for (int pass = 0; pass < 2; ++pass) {
        bool setup = pass == 0;
        for (int ci : setup ? setup_corners : hold_corners) {
            const STA_CORNER_RESULT *cr = res->corner(ci);
            if (!cr)
                continue;
            for (int v = 0; v < nl.get_node_count(); ++v) {
                const TDB_NODE *nd = nl.get_live_node(v);
                if (!nd || !nd->is_keeper())
                    continue;
                for (auto &a : cr->arr_in[v])
                    for (auto &r : cr->req_in[v]) {
                        // The launch key of the arrival and the capture key of the required time
                        // together select the group. False paths are marked separately for setup
                        // and hold, so a pair may count in one pass and not in the other.
                        const STA_PATH_GROUP &g = res->groups[res->group_of(a.key, r.key)];
                        if (setup ? g.false_setup : g.false_hold)
                            continue;
                        int64_t sl = sta_pair_slack(g, setup, a, r, nullptr, CDB_UNATENESS_POSITIVE);
                        if (sl == STA_ILLEGAL_SLACK)
                            continue;
                        auto &slot = setup ? out[g.dst_clock].setup_slack_ps : out[g.dst_clock].hold_slack_ps;
                        auto &from = setup ? out[g.dst_clock].setup_slack_from : out[g.dst_clock].hold_slack_from;
                        const bool own = g.src_clock == g.dst_clock;
                        // On equal slack the clock's own path wins. If a crossing gave -50 first
                        // and an own path also gives -50, the source name is cleared, so a name
                        // remains only when the crossing is strictly worse. This test must run
                        // before slot is updated below, since it compares with the old value.
                        if (!slot || sl < *slot || (sl == *slot && own))
                            from = own || g.src_clock < 0 || static_cast<size_t>(g.src_clock) >= clocks.size()
                                       ? std::string()
                                       : clocks[g.src_clock].name;
                        slot = slot ? std::min<int32_t>(*slot, sl) : static_cast<int32_t>(sl);
                        // Multicycle pairs are left out, as their requirement is not the plain
                        // distance between the clock's edges.
                        if (setup && g.src_clock == g.dst_clock && !g.multicycle) {
                            // Fmax from the path's own requirement (a falling-edge pair has half a period).
                            int32_t needed = g.setup_req - static_cast<int32_t>(sl);
                            auto &sc = same_clock[g.dst_clock];
                            // Scales the time the path needs to a full period. With a 10000 ps
                            // period, a falling-edge pair has a requirement of 5000; at a slack of
                            // 1000 it needs 4000, which scales to 8000 ps, or 125 MHz. The product
                            // is formed in 64 bits because two factors of 100000 already overflow
                            // 32. The max with 1 prevents a division by zero.
                            int64_t scaled = static_cast<int64_t>(needed) * clocks[g.dst_clock].period_ps /
                                             std::max<int32_t>(1, g.setup_req);
                            sc = sc ? std::max<int32_t>(*sc, scaled) : static_cast<int32_t>(scaled);
                        }
                    }
            }
        }
    }
    // A needed period of zero or less has no meaningful frequency and is reported as 0.0, which
    // differs from nullopt for a clock without same-clock paths.
    for (size_t k = 0; k < out.size(); ++k)
        if (same_clock[k])
            out[k].fmax_mhz = *same_clock[k] > 0 ? 1.0e6 / *same_clock[k] : 0.0;
    // Recovery in the setup corners, removal in the hold corners.
    auto worst = [](std::optional<int32_t> &slot, int64_t sl) {
        if (sl != STA_ILLEGAL_SLACK)
            slot = slot ? std::min<int32_t>(*slot, static_cast<int32_t>(sl)) : static_cast<int32_t>(sl);
    };
    // These checks arrive with their slacks already computed, one corner each, so they are only
    // sorted by corner and clock and reduced to the minimum. A check without a valid capture clock
    // is skipped.
    for (const STA_ASYNC_CHECK &c : res->async_checks) {
        if (c.dst_clock < 0 || c.dst_clock >= static_cast<int>(out.size()))
            continue;
        if (std::find(setup_corners.begin(), setup_corners.end(), c.corner) != setup_corners.end())
            worst(out[c.dst_clock].recovery_slack_ps, c.recovery);
        if (std::find(hold_corners.begin(), hold_corners.end(), c.corner) != hold_corners.end())
            worst(out[c.dst_clock].removal_slack_ps, c.removal);
    }
    return true;
}

// Applies the same pairing and false-path filter as the setup pass of sta_clock_summaries, but
// keeps one value per end point and capture clock. An end point captured by two clocks adds a
// value to both lists. An end point without a legal slack adds none, so positions in a list are
// not node ids.
bool sta_endpoint_setup_slacks(std::vector<std::vector<int32_t>> &per_clock, std::string &error)
{
    per_clock.clear();
    STA_DB_MGR *db = sta_get_db_mgr();
    auto res = db->get_timer()->get_result(db->analysis_corners());
    if (!res) {
        error = db->get_timer()->last_error();
        return false;
    }
    const size_t clocks = tdc_get_constraints().clocks().size();
    per_clock.assign(clocks, {});
    const std::vector<int> corners = db->analysis_corners(STA_DO_LONG_PATH_ANALYSIS);
    const TDB_NETLIST &nl = *res->netlist;
    // Per end point the worst slack per capture clock, over the corners and launch tags.
    std::vector<std::pair<int, int32_t>> worst;
    // The minimum is gathered over all corners before anything is stored. An end point with slacks
    // of 300 and 120 in two corners under one clock therefore adds the single value 120. A linear
    // search through worst is enough, as it holds one entry per capture clock of this end point.
    for (int v = 0; v < nl.get_node_count(); ++v) {
        const TDB_NODE *nd = nl.get_live_node(v);
        if (!nd || !nd->is_keeper())
            continue;
        worst.clear();
        for (int ci : corners) {
            const STA_CORNER_RESULT *cr = res->corner(ci);
            if (!cr)
                continue;
            for (auto &a : cr->arr_in[v])
                for (auto &r : cr->req_in[v]) {
                    const STA_PATH_GROUP &g = res->groups[res->group_of(a.key, r.key)];
                    if (g.false_setup || g.dst_clock < 0 || static_cast<size_t>(g.dst_clock) >= clocks)
                        continue;
                    const int64_t sl = sta_pair_slack(g, true, a, r, nullptr, CDB_UNATENESS_POSITIVE);
                    if (sl == STA_ILLEGAL_SLACK)
                        continue;
                    auto it = std::find_if(worst.begin(), worst.end(), [&](const auto &w) { return w.first == g.dst_clock; });
                    if (it == worst.end())
                        worst.emplace_back(g.dst_clock, static_cast<int32_t>(sl));
                    else
                        it->second = std::min<int32_t>(it->second, static_cast<int32_t>(sl));
                }
        }
        for (const auto &[clock, slack] : worst)
            per_clock[clock].push_back(slack);
    }
    return true;
}

// The counts are taken over from the analysis result as they are. On failure both output arguments
// keep the values the caller gave them.
bool sta_unconstrained_points(int &start_points, int &end_points, std::string &error)
{
    STA_DB_MGR *db = sta_get_db_mgr();
    auto res = db->get_timer()->get_result(db->analysis_corners());
    if (!res) {
        error = db->get_timer()->last_error();
        return false;
    }
    start_points = res->num_unconstrained_start;
    end_points = res->num_unconstrained_end;
    return true;
}

// Turns Fmax back into a period: 125 MHz gives 8000 ps. Rounding makes up for the division done
// when Fmax was formed. A clock whose Fmax is missing or 0 keeps a tmin of 0, so callers must not
// read 0 as a very fast clock.
bool sta_get_clock_tmin_info(std::vector<STA_CLOCK_TMIN_INFO> &list, bool, bool)
{
    list.clear();
    std::vector<STA_CLOCK_SUMMARY> sums;
    std::string error;
    if (!sta_clock_summaries(sums, error))
        return false;
    for (auto &s : sums) {
        STA_CLOCK_TMIN_INFO t;
        t.clock_id = s.clock_id;
        if (s.fmax_mhz && *s.fmax_mhz > 0)
            t.tmin_ps = static_cast<int32_t>(std::lround(1.0e6 / *s.fmax_mhz));
        t.restricted_tmin_ps = t.tmin_ps;
        list.push_back(t);
    }
    return true;
}

bool sta_report_fmax_summary_to_console_only(bool)
{
    std::vector<STA_CLOCK_SUMMARY> sums;
    std::string error;
    if (!sta_clock_summaries(sums, error)) {
        std::printf("Fmax Summary: timing analysis failed: %s\n", error.c_str());
        return false;
    }
    std::printf("Fmax Summary\n");
    for (auto &s : sums) {
        if (s.fmax_mhz)
            std::printf("  %-20s %10.2f MHz\n", s.name.c_str(), *s.fmax_mhz);
        else
            std::printf("  %-20s        n/a\n", s.name.c_str());
    }
    return true;
}

// Works in three steps: collect every legal arrival and required pair as a candidate, sort them by
// slack, then trace the nodes of the first ones. Tracing is done only for paths that are reported,
// as it searches the fan-ins at each node.
bool sta_report_timing(const STA_REPORT_TIMING_OPTIONS &opts, std::vector<STA_REPORTED_PATH> &paths,
                       std::string &error)
{
    paths.clear();
    STA_DB_MGR *db = sta_get_db_mgr();
    auto res = db->get_timer()->get_result(db->analysis_corners());
    if (!res) {
        error = db->get_timer()->last_error();
        return false;
    }
    const TDB_NETLIST &nl = *res->netlist;
    const auto &clocks = tdc_get_constraints().clocks();
    const int n = nl.get_node_count();
    std::vector<uint8_t> is_start(n, 0);
    for (int v = 0; v < n; ++v) {
        const TDB_NODE *nd = nl.get_live_node(v);
        // Testing for an empty filter first avoids building a name for every node of the netlist.
        is_start[v] = nd && nd->is_keeper() && (opts.from.empty() || matches(opts.from, node_name(nl, v)));
    }
    struct CAND
    {
        int64_t slack;
        int corner, end, lkey, ckey;
    };
    std::vector<CAND> cands;
    // Indexed by corner number, like the result's corners. The entries are kept after the search
    // because the trace must read the same arrivals that produced the slack.
    std::vector<FORWARD> fwd(res->corners.size());
    for (int ci : db->analysis_corners(opts.setup ? STA_DO_LONG_PATH_ANALYSIS : STA_DO_SHORT_PATH_ANALYSIS)) {
        const STA_CORNER_RESULT *cr = res->corner(ci);
        if (!cr)
            continue;
        const TDB_CORNER *corner = nl.get_corner_manager().get_corner_by_index(ci);
        // Without a start filter the analysis's arrivals are borrowed, and otherwise they are
        // propagated again for this corner.
        if (opts.from.empty())
            fwd[ci].cr = cr;
        else
            fwd[ci] = forward_from(*res, *cr, corner, is_start);
        for (int v = 0; v < n; ++v) {
            const TDB_NODE *nd = nl.get_live_node(v);
            if (!nd || !nd->is_keeper() || !matches(opts.to, node_name(nl, v)))
                continue;
            for (auto &a : fwd[ci].in(v))
                for (auto &r : cr->req_in[v]) {
                    const STA_PATH_GROUP &g = res->groups[res->group_of(a.key, r.key)];
                    if (opts.setup ? g.false_setup : g.false_hold)
                        continue;
                    if (!opts.from_clock.empty() && clocks[g.src_clock].name != opts.from_clock)
                        continue;
                    if (!opts.to_clock.empty() && clocks[g.dst_clock].name != opts.to_clock)
                        continue;
                    int64_t sl = sta_pair_slack(g, opts.setup, a, r, nullptr, CDB_UNATENESS_POSITIVE);
                    if (sl != STA_ILLEGAL_SLACK)
                        cands.push_back({sl, ci, v, a.key, r.key});
                }
        }
    }
    // Comparing slack first puts the worst path at the front. The other fields settle ties, so
    // equal slacks come out in the same order on each run.
    std::sort(cands.begin(), cands.end(), [](const CAND &a, const CAND &b) {
        return std::tie(a.slack, a.end, a.lkey, a.ckey, a.corner) < std::tie(b.slack, b.end, b.lkey, b.ckey, b.corner);
    });
    // One path per end point and launch key: the worst corner.
    std::set<std::pair<int, int>> taken;
    for (auto &c : cands) {
        if (static_cast<int>(paths.size()) >= std::max(1, opts.npaths))
            break;
        // The candidates are sorted, so the first one of an end point and launch key is the worst,
        // and later ones from other corners or capture keys are dropped. If end point 7 has -40 in
        // one corner and 10 in another for the same launch key, only the -40 path is reported.
        if (!taken.insert({c.end, c.lkey}).second)
            continue;
        const FORWARD &f = fwd[c.corner];
        const TDB_CORNER *corner = nl.get_corner_manager().get_corner_by_index(c.corner);
        const STA_PATH_GROUP &g = res->groups[res->group_of(c.lkey, c.ckey)];
        STA_REPORTED_PATH p;
        p.slack = static_cast<int32_t>(c.slack);
        p.requirement = opts.setup ? g.setup_req : g.hold_req;
        p.launch_clock = clocks[g.src_clock].name + (g.src_inverted ? " (fall)" : "");
        p.latch_clock = clocks[g.dst_clock].name + (g.dst_inverted ? " (fall)" : "");
        // Trace back: at every node take the fan-in whose arrival through the edge makes this
        // node's arrival (latest for setup, earliest for hold).
        auto value = [&](const STA_ARRIVAL &a) {
            return opts.setup ? std::max(a.max[0], a.max[1]) : std::min(a.min[0], a.min[1]);
        };
        auto find_key = [&](std::span<const STA_ARRIVAL> v) -> const STA_ARRIVAL * {
            for (auto &a : v)
                if (a.key == c.lkey)
                    return &a;
            return nullptr;
        };
        int v = c.end;
        const STA_ARRIVAL *cur = find_key(f.in(v));
        // The end point is itself a keeper, so the trace may only stop at a keeper after its first
        // step. A register that feeds itself is therefore listed twice, as end and as start.
        bool at_end = true;
        std::vector<std::pair<std::string, int64_t>> rev;
        // The guard bounds the trace to n + 1 nodes, so it ends even if the fan-ins form a loop.
        for (int guard = 0; cur && guard <= n; ++guard) {
            rev.emplace_back(node_name(nl, v), value(*cur));
            const TDB_NODE *nd = nl.get_node(v);
            if (nd->is_keeper() && !at_end)
                break;
            int next = -1;
            const STA_ARRIVAL *next_a = nullptr;
            for (auto it = nd->begin_fanin(); it != nd->end_fanin(); ++it) {
                if (it->is_cut() || it->get_src_id() < 0 || (nd->is_keeper() && !sta_is_capture_edge(*nd, **it)))
                    continue;
                const STA_ARRIVAL *a = find_key(f.out(it->get_src_id()));
                // Exact comparison works because arrivals are integers and the node's value came
                // from one of these edges by the same sta_through_edge. When several fan-ins
                // match, the first is taken.
                if (a && value(sta_through_edge(*a, **it, corner)) == value(*cur)) {
                    next = it->get_src_id();
                    next_a = a;
                    break;
                }
            }
            // Without a matching fan-in the trace ends here, and the path keeps the nodes found so
            // far.
            if (next < 0)
                break;
            v = next;
            cur = next_a;
            at_end = false;
        }
        // Nodes were collected from the end point backwards, so they are reversed to run from
        // start to end.
        p.nodes.assign(rev.rbegin(), rev.rend());
        paths.push_back(std::move(p));
    }
    return true;
}

// Times are stored in ps and printed in ns, so a slack of -125 prints as -0.125 ns and is marked
// as violated. A path without nodes prints empty names.
std::string sta_format_paths(const std::vector<STA_REPORTED_PATH> &paths, bool setup)
{
    std::ostringstream os;
    char buf[256];
    int k = 0;
    for (auto &p : paths) {
        std::snprintf(buf, sizeof buf, "Path #%d: %s slack is %.3f ns%s\n", ++k, setup ? "Setup" : "Hold",
                      p.slack / 1000.0, p.slack < 0 ? " (VIOLATED)" : "");
        os << buf;
        os << "  From node    : " << (p.nodes.empty() ? "" : p.nodes.front().first) << "\n";
        os << "  To node      : " << (p.nodes.empty() ? "" : p.nodes.back().first) << "\n";
        os << "  Launch clock : " << p.launch_clock << "\n";
        os << "  Latch clock  : " << p.latch_clock << "\n";
        std::snprintf(buf, sizeof buf, "  Relationship : %.3f ns\n", p.requirement / 1000.0);
        os << buf;
        os << "      Arrival  Node\n";
        for (auto &[name, t] : p.nodes) {
            std::snprintf(buf, sizeof buf, "  %11.3f  ", t / 1000.0);
            // Node names go straight to the stream instead of through buf, so a long name is not
            // cut at the buffer's 256 bytes.
            os << buf << name << "\n";
        }
    }
    return os.str();
}
