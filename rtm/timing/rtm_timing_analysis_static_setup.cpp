// Static setup constraints (see rtm_timing_analysis.h): on the first analysis, with
// RTM_STATIC_SETUP_ENABLE, the combinational fan-out of every retimable single-clock site is
// walked (across at most one register) and every site reached whose estimated setup slack misses
// the threshold of its super clock transfer gets a HEURISTIC_SETUP constraint from the start site.
//
// The constraint graph keeps the smallest slack of a constraint, so from one start only the
// longest delay to each site matters, per number of registers passed before it (0 or 1). Walking
// every path would find it, but reconvergent logic (every routing element a site under unit
// delays) has exponentially many; the walk instead orders the steps reachable from the start (a
// node with the registers passed before it) and takes each one's longest delay in that order,
// visiting each step once. An edge against that order closes a combinational loop and is not
// taken (a path along it into a loop entered at one node comes back to that node). The start is never entered again (a path back to it closes a loop and
// adds nothing). A path that comes back after the register to a node it passed before it is not
// simple: the step takes instead the longest path to its predecessor that passes before the
// register neither that node nor any node the predecessor's path passes after it, so that a path
// coming back to several nodes keeps clear of all of them. The fast-forward atoms of a constraint
// are those of every path into the site that misses the threshold there: each atom whose site
// misses the threshold on some path is carried to the steps after it with the longest delay of
// such a path. Whether the host's paths let the walk cross an edge is asked once per edge and
// clock, a site's clock and setup delays once per pass, and a constraint goes to the graph only
// when it is tighter than one already handed in for the same pair of dual-graph nodes.
#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/support/gen/gen_profiler.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "host/timing/tdc/tdc_accessories.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "config/rtm_cfg.h"
#include "device/rtm_corner_mgr.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "graphs/rtm_constraint_graph.h"
#include "graphs/rtm_dual_graph.h"
#include "restrictions/rtm_skip.h"
#include "timing/rtm_common_timing_analysis.h"
#include "timing/rtm_timing_analysis.h"

namespace {

// Host node flag of a node that carries a user assignment.
constexpr uint32_t TDB_NODE_FLAG_ASSIGNMENT = 0x100000;

bool static_setup_is_number(int32_t v) { return v != static_cast<int32_t>(0x80000001u) && v != 0x7fffffff; }

} // namespace

// What the walk from one start site carries, and the state shared by the walks of one pass.
struct RTM_STATIC_SETUP_WALK
{
    RNL_NODE start;
    int32_t src_clock_delay = 0;
    int32_t clock_id = -1;
    const CDB_ATOM_OTERM *clock_oterm = nullptr;
    int32_t tco = 0;
    int32_t requirement = 0;
    // The super clock transfer of the start's clock to itself, and its threshold.
    int sct = -1;
    RTM_SLACK threshold;
    // The start site's dual-graph node that constraints leave from.
    int32_t from_rdg_node = -1;
    const STA_SLACK_CALCULATOR *calc = nullptr;
    bool extra_verbose = false;

    // ---- shared by the walks of one pass

    // One step: a node reached with k registers passed before it, indexed 2 x node id + k. Its
    // longest delay from the start (INT32_MIN: not reached), the step it is reached from on that
    // delay (-1: the start), its place in the successor list, its search mark.
    struct STEP
    {
        int32_t delay = INT32_MIN;
        int32_t pred = -1;
        uint32_t succ_begin = 0, succ_end = 0;
        // Its place in the order (-1: not ordered): an edge to a step placed before its source
        // closes a combinational loop.
        int32_t rank = -1;
        uint8_t mark = 0; // 0 new, 1 on the search stack, 2 done
    };
    struct SUCC
    {
        int32_t step;
        int32_t edge_delay;
        RNL_EDGE edge;
    };
    std::vector<STEP> steps;
    std::vector<uint32_t> touched;
    // The successors of every step searched, the start's first (num_roots of them).
    std::vector<SUCC> succs;
    uint32_t num_roots = 0;
    std::vector<int32_t> order;
    // The fast-forward atoms of the paths to a step, where it has any: each atom (in order of
    // first sight) with the longest delay to the step of a path on which a site of that atom
    // misses its threshold. The constraint to a site carries the atoms of every path into it that
    // misses the threshold there, as each of those paths would hand in its own.
    std::unordered_map<int32_t, std::vector<std::pair<const CDB_ATOM_NODE *, int32_t>>> atoms;
    // A step whose longest path leaves the longest path of its predecessor: the steps of that
    // path before it with their delays on it, its predecessor first (a path after the register
    // that may not pass a node that it passes before it).
    std::unordered_map<int32_t, std::vector<std::pair<int32_t, int32_t>>> detours;
    // The edge filter's answers by (clock, edge).
    std::unordered_map<uint64_t, bool> skip_cache;
    // What a destination site's check reads of it, by node id: its clock delay (with the clock
    // output term it was asked for) and its setup micro delay.
    struct SITE
    {
        const CDB_ATOM_OTERM *oterm = nullptr;
        int32_t clock_delay = 0, tsu = 0;
        bool has_clock_delay = false, has_tsu = false;
    };
    std::vector<SITE> sites;
    // The smallest slack handed to the graph so far per constraint it keeps one of (from node, to
    // node, super clock transfer, weight): a constraint no tighter than that one changes nothing.
    struct KEY
    {
        int32_t from, to, sct;
        bool zero_weight;
        bool operator==(const KEY &) const = default;
    };
    struct KEY_HASH
    {
        size_t operator()(const KEY &k) const
        {
            uint64_t h = static_cast<uint32_t>(k.from) * 0x9E3779B97F4A7C15ull;
            h ^= (static_cast<uint64_t>(static_cast<uint32_t>(k.to)) << 1 | (k.zero_weight ? 1u : 0u)) +
                 0x7F4A7C15ull + (h << 6) + (h >> 2);
            h ^= static_cast<uint32_t>(k.sct) + (h << 6) + (h >> 2);
            return static_cast<size_t>(h);
        }
    };
    std::unordered_map<KEY, RTM_SLACK, KEY_HASH> added;
};


// The pieces of the walk that need the object's helpers.
class RTM_STATIC_SETUP_ACCESS
{
public:
    static const RTM_RNL_NETLIST &view(const RTM_TIMING_ANALYSIS &ta) { return ta.view(); }
    static bool is_keeper_site(const RTM_TIMING_ANALYSIS &ta, RNL_NODE n) { return ta.is_keeper_site(n); }
    static RTM_HIPI_SLOT slot_of(const RTM_TIMING_ANALYSIS &ta, RNL_NODE n) { return ta.slot_of(n); }
    static std::string name(const RTM_TIMING_ANALYSIS &ta, RNL_NODE n) { return ta.node_name(n); }
    static const TDB_CORNER *corner(const RTM_TIMING_ANALYSIS &ta) { return ta.setup_corner(); }
    static int32_t clock_delay(const RTM_TIMING_ANALYSIS &ta, RNL_NODE n, const CDB_ATOM_OTERM *oterm)
    {
        if (n.is_keeper()) {
            const TDB_NODE *t = ta.view().get_tdb_node(n);
            RTM_CHECK_TEXT(t != nullptr, "tdb_src_node != nullptr");
            return ta.get_register_clock_delay(t, TDB_MAX, ta.setup_corner());
        }
        return ta.clock_delay_of_site(n, oterm, true);
    }
    static bool dont_touch(const RTM_TIMING_ANALYSIS &ta, RNL_NODE n) { return ta.is_dont_touch_site(n); }
    static const RDG_EDGE *rdg_edge(const RTM_TIMING_ANALYSIS &ta, RNL_NODE n) { return ta.get_rdg_edge_of_keeper(n); }
    static RTM_CONSTRAINT_GRAPH &graph(const RTM_TIMING_ANALYSIS &ta) { return ta.graph(); }
    static const RTM_TIMING_ANALYSIS_RUN &run(const RTM_TIMING_ANALYSIS &ta) { return ta.m_run; }
};

namespace {

using ACCESS = RTM_STATIC_SETUP_ACCESS;

bool rejected_node(const RTM_TIMING_ANALYSIS &ta, RNL_NODE n, bool verbose)
{
    const RTM_RNL_NETLIST &v = ACCESS::view(ta);
    // Names only for the log: building one on every step of the walk costs more than the step.
    if (rnl_node_is_in_non_default_subdomain(n, v)) {
        if (verbose)
            rtm_dbg_print("Skipping %s because of sdc constraint", ACCESS::name(ta, n).c_str());
        return true;
    }
    const TDB_NODE *t = v.get_tdb_node(n);
    if (t && (t->get_flags() & TDB_NODE_FLAG_ASSIGNMENT)) {
        if (verbose)
            rtm_dbg_print("Skipping %s because of assignment", ACCESS::name(ta, n).c_str());
        return true;
    }
    if (n.is_pin()) {
        if (verbose)
            rtm_dbg_print("Skipping %s because is pin", ACCESS::name(ta, n).c_str());
        return true;
    }
    return false;
}

using WALK = RTM_STATIC_SETUP_WALK;

int32_t node_of_step(int32_t step) { return step / 2; }
int32_t regs_of_step(int32_t step) { return step % 2; }

WALK::STEP &step_of(WALK &w, int32_t step)
{
    WALK::STEP &s = w.steps[static_cast<size_t>(step)];
    if (s.mark == 0 && s.delay == INT32_MIN && s.succ_end == 0)
        w.touched.push_back(static_cast<uint32_t>(step));
    return s;
}

bool is_register(RNL_NODE n) { return (n.get_flags() & (RTM_NODE_FLAG_REGISTER | RTM_NODE_FLAG_LATCH)) != 0; }

// Appends the steps an edge out of a node leads to, the node reached with regs registers passed
// before it: nothing for an edge the filter skips, a destination outside the walk, or the start.
void add_successors(RTM_TIMING_ANALYSIS &ta, WALK &w, RNL_NODE from, int32_t regs)
{
    const RTM_RNL_NETLIST &v = ACCESS::view(ta);
    for (RNL_EDGE edge : v.fanout_edges(from)) {
        if (edge.is_null())
            continue;
        const RNL_NODE dst = v.get_dst_node(edge);
        RTM_CHECK_TEXT(static_setup_is_number(w.requirement), "rtm_is_legal_time(requirement)");
        const uint64_t edge_key = (static_cast<uint64_t>(static_cast<uint32_t>(w.clock_id)) << 33) |
                                  (edge.is_rtm() ? uint64_t(1) << 32 : 0) | static_cast<uint32_t>(edge.get_id());
        auto cached = w.skip_cache.find(edge_key);
        if (cached == w.skip_cache.end())
            cached = w.skip_cache
                         .emplace(edge_key, ta.should_skip_edge_for_static_setup(edge, w.clock_id, w.requirement,
                                                                                  w.calc, w.extra_verbose))
                         .first;
        if (cached->second) {
            if (w.extra_verbose)
                rtm_dbg_print("         skip %s => %s", ACCESS::name(ta, from).c_str(),
                              dst.is_null() ? "?" : ACCESS::name(ta, dst).c_str());
            continue;
        }
        RTM_CHECK_TEXT(!dst.is_null(), "dst_node != nullptr");
        if (rejected_node(ta, dst, w.extra_verbose))
            continue;
        if (dst == w.start) {
            if (RTM_CFG::RTM_STATIC_SETUP_VERBOSE || w.extra_verbose)
                rtm_dbg_print("         SETUP check loop detected: %s (tid=%d) to %s (tid=%d); num_reg %d",
                              ACCESS::name(ta, from).c_str(), from.get_id(), ACCESS::name(ta, dst).c_str(),
                              dst.get_id(), regs);
            continue;
        }
        w.succs.push_back({2 * dst.get_id() + regs, ta.get_check_edge_delay(edge, from == w.start), edge});
    }
}

// The registers passed after a step's node, or -1 when the walk does not go on through it (a
// second register, a don't-touch site).
int32_t regs_after(const RTM_TIMING_ANALYSIS &ta, int32_t step, RNL_NODE node)
{
    const int32_t regs = regs_of_step(step) + (is_register(node) ? 1 : 0);
    if (regs > 1 || (ACCESS::is_keeper_site(ta, node) && ACCESS::dont_touch(ta, node)))
        return -1;
    return regs;
}

// The steps reachable from the start, in an order where every step comes after the steps it is
// reached from (a depth-first search; an edge back into the search's own path, a combinational
// loop, is not followed).
void order_steps(RTM_TIMING_ANALYSIS &ta, WALK &w)
{
    const RTM_RNL_NETLIST &v = ACCESS::view(ta);
    w.order.clear();
    w.succs.clear();
    const uint32_t first = 0;
    add_successors(ta, w, w.start, 0);
    const uint32_t last = static_cast<uint32_t>(w.succs.size());
    // (step, next successor to look at); the start's own successors are the search's roots.
    std::vector<std::pair<int32_t, uint32_t>> stack;
    for (uint32_t r = first; r < last; ++r) {
        const int32_t root = w.succs[r].step;
        if (step_of(w, root).mark != 0)
            continue;
        stack.push_back({root, 0});
        while (!stack.empty()) {
            auto &[step, next] = stack.back();
            WALK::STEP &s = step_of(w, step);
            if (s.mark == 0) {
                s.mark = 1;
                const RNL_NODE node = v.get_node(node_of_step(step));
                const int32_t regs = regs_after(ta, step, node);
                s.succ_begin = static_cast<uint32_t>(w.succs.size());
                if (regs >= 0)
                    add_successors(ta, w, node, regs);
                s.succ_end = static_cast<uint32_t>(w.succs.size());
                next = s.succ_begin;
            }
            if (next < s.succ_end) {
                const int32_t succ = w.succs[next++].step;
                if (step_of(w, succ).mark == 0)
                    stack.push_back({succ, 0});
                continue;
            }
            s.mark = 2;
            w.order.push_back(step);
            stack.pop_back();
        }
    }
    std::reverse(w.order.begin(), w.order.end());
    for (size_t i = 0; i < w.order.size(); ++i)
        w.steps[static_cast<size_t>(w.order[i])].rank = static_cast<int32_t>(i);
    w.num_roots = last;
}

// Whether an edge out of step from (-1: the start) follows the order. The one that does not goes
// back into a combinational loop: a path along it is not simple, and taking it would make the
// longest paths' predecessors a cycle.
bool is_forward(const WALK &w, int32_t from, int32_t to)
{
    return from < 0 || w.steps[static_cast<size_t>(to)].rank > w.steps[static_cast<size_t>(from)].rank;
}

// Calls f with every step of the longest path to step and its delay on that path, step first,
// back to the first step after the start.
template <class F> void for_each_on_path(const WALK &w, int32_t step, F &&f)
{
    // A path passes each step at most once: a longer one would be a cycle of predecessors.
    size_t left = w.steps.size();
    for (int32_t at = step; at >= 0;) {
        RTM_CHECK_TEXT(left-- > 0, "static setup path longer than its steps");
        f(at, w.steps[static_cast<size_t>(at)].delay);
        if (auto d = w.detours.find(at); d != w.detours.end()) {
            for (const auto &[on, delay] : d->second)
                f(on, delay);
            return;
        }
        at = w.steps[static_cast<size_t>(at)].pred;
    }
}

// The longest delay to a step on the paths that pass none of the nodes avoid (sorted) before the
// register (INT32_MIN: there is none), and that path (the step first, back to the first step after
// the start) with the delay of each of its steps. The paths are simple along their own longest
// predecessors, as in the walk. Steps are taken in w.order, where every step comes after the steps
// it is reached from.
int32_t longest_avoiding(const WALK &w, int32_t target, const std::vector<int32_t> &avoid,
                         std::vector<std::pair<int32_t, int32_t>> &path)
{
    std::unordered_map<int32_t, std::pair<int32_t, int32_t>> best; // step: delay, predecessor
    auto passes = [&](int32_t at, int32_t node) {
        for (; at >= 0; at = best.at(at).second)
            if (node_of_step(at) == node)
                return true;
        return false;
    };
    auto relax = [&](int32_t from, int32_t delay, const WALK::SUCC &s) {
        const int32_t node = node_of_step(s.step);
        if (!is_forward(w, from, s.step))
            return;
        if ((regs_of_step(s.step) == 0 && std::binary_search(avoid.begin(), avoid.end(), node)) ||
            (regs_of_step(s.step) == 1 && passes(from, node)))
            return;
        auto [it, fresh] = best.try_emplace(s.step, delay + s.edge_delay, from);
        if (!fresh && delay + s.edge_delay > it->second.first)
            it->second = {delay + s.edge_delay, from};
    };
    for (uint32_t r = 0; r < w.num_roots; ++r)
        relax(-1, 0, w.succs[r]);
    for (const int32_t step : w.order) {
        if (step == target)
            break;
        auto it = best.find(step);
        if (it == best.end())
            continue;
        const WALK::STEP &st = w.steps[static_cast<size_t>(step)];
        for (uint32_t i = st.succ_begin; i < st.succ_end; ++i)
            relax(step, it->second.first, w.succs[i]);
    }
    path.clear();
    auto found = best.find(target);
    if (found == best.end())
        return INT32_MIN;
    for (int32_t at = target; at >= 0; at = best.at(at).second)
        path.emplace_back(at, best.at(at).first);
    return found->second.first;
}

// The estimated setup slack of a destination site reached with a cumulative delay; for the log, the
// total delay, the setup delay and the destination clock delay it was made of.
RTM_SLACK site_slack(RTM_TIMING_ANALYSIS &ta, WALK &w, RNL_NODE dst, int32_t cumulative, int64_t *total_out = nullptr,
                     int32_t *tsu_out = nullptr, int32_t *dst_clock_delay_out = nullptr)
{
    WALK::SITE &known = w.sites[static_cast<uint32_t>(dst.get_id())];
    if (!known.has_clock_delay || (known.oterm != w.clock_oterm && !dst.is_keeper())) {
        known.clock_delay = ACCESS::clock_delay(ta, dst, w.clock_oterm);
        known.oterm = w.clock_oterm;
        known.has_clock_delay = true;
    }
    if (!known.has_tsu) {
        known.tsu = ta.get_node_max_delay(dst, false);
        known.has_tsu = true;
    }
    int32_t dst_clock_delay = known.clock_delay;
    if (!static_setup_is_number(dst_clock_delay))
        dst_clock_delay = w.src_clock_delay;
    const int32_t tsu = static_setup_is_number(known.tsu) ? known.tsu : 0;
    const int64_t total = static_cast<int64_t>(w.tco) + cumulative + tsu +
                          (static_cast<int64_t>(w.src_clock_delay) - dst_clock_delay) -
                          RTM_CFG::RTM_STATIC_SETUP_HEURISTIC_GUARDBAND;
    if (total_out)
        *total_out = total;
    if (tsu_out)
        *tsu_out = tsu;
    if (dst_clock_delay_out)
        *dst_clock_delay_out = dst_clock_delay;
    return RTM_SLACK(static_cast<int32_t>(w.requirement - total), w.requirement);
}

// Whether the check of a step's node, reached with a delay, misses the threshold.
bool misses(RTM_TIMING_ANALYSIS &ta, WALK &w, int32_t step, int32_t delay)
{
    const RNL_NODE node = ACCESS::view(ta).get_node(node_of_step(step));
    return ACCESS::is_keeper_site(ta, node) && site_slack(ta, w, node, delay) < w.threshold;
}

// Adds an atom reached on a path with a delay to a step's atoms: the longest such delay is kept.
void add_atom(WALK &w, int32_t step, const CDB_ATOM_NODE *atom, int32_t delay)
{
    auto &list = w.atoms[step];
    for (auto &[known, longest] : list)
        if (known == atom) {
            longest = std::max(longest, delay);
            return;
        }
    list.emplace_back(atom, delay);
}

// The fast-forward atom of a site, or null.
const CDB_ATOM_NODE *atom_of_site(RTM_TIMING_ANALYSIS &ta, int32_t step)
{
    RTM_FAST_FORWARD_ATOMS one;
    ta.collect_fast_forward_atom(ACCESS::view(ta).get_node(node_of_step(step)), one);
    return one.empty() ? nullptr : one.front();
}

// The check of a site reached on its longest path: the estimated setup slack, and a constraint
// from the start when it misses the threshold.
void check_site(RTM_TIMING_ANALYSIS &ta, WALK &w, int32_t step)
{
    const RTM_RNL_NETLIST &v = ACCESS::view(ta);
    const RNL_NODE dst = v.get_node(node_of_step(step));
    const int32_t num_reg = regs_of_step(step);
    const int32_t cumulative = w.steps[static_cast<size_t>(step)].delay;
    int64_t total = 0;
    int32_t tsu = 0, dst_clock_delay = 0;
    const RTM_SLACK slack = site_slack(ta, w, dst, cumulative, &total, &tsu, &dst_clock_delay);
    if (w.extra_verbose)
        rtm_dbg_print("         slack %s (threshold %s): delay %ld = %d(tco) + %d(dly) + %d(tsu) + (%d - %d)ckl_dly - "
                      "%d(guard) from %s to %s",
                      slack.to_string().c_str(), w.threshold.to_string().c_str(), static_cast<long>(total), w.tco,
                      cumulative, tsu, w.src_clock_delay, dst_clock_delay,
                      static_cast<int32_t>(RTM_CFG::RTM_STATIC_SETUP_HEURISTIC_GUARDBAND),
                      ACCESS::name(ta, w.start).c_str(), ACCESS::name(ta, dst).c_str());
    bool tighter = slack < w.threshold;
    if (!tighter)
        return; // no path into the site misses the threshold: its longest does not
    if (const CDB_ATOM_NODE *own = atom_of_site(ta, step))
        add_atom(w, step, own, cumulative);
    // The atoms of the paths that miss the threshold here.
    RTM_FAST_FORWARD_ATOMS atoms;
    if (auto it = w.atoms.find(step); it != w.atoms.end())
        for (const auto &[atom, delay] : it->second)
            if (site_slack(ta, w, dst, delay) < w.threshold)
                atoms.push_back(atom);
    if (const RDG_EDGE *to = ACCESS::rdg_edge(ta, dst)) {
        auto [it, fresh] =
            w.added.emplace(WALK::KEY{w.from_rdg_node, to->get_src_node_id(), w.sct, num_reg == 1}, slack);
        if (!fresh) {
            tighter = slack < it->second;
            if (tighter)
                it->second = slack;
        }
    }
    if (!tighter)
        return;
    // One line per constraint and node of the path: only when asked for (on a large design this
    // alone fills gigabytes of log).
    if (RTM_CFG::RTM_STATIC_SETUP_VERBOSE || w.extra_verbose) {
        rtm_dbg_print("         adding constraint from %s to %s", ACCESS::name(ta, w.start).c_str(),
                      ACCESS::name(ta, dst).c_str());
        rtm_dbg_print("         Node stack");
        std::vector<std::pair<int32_t, int32_t>> path;
        for_each_on_path(w, step, [&](int32_t at, int32_t delay) { path.emplace_back(at, delay); });
        for (auto it = path.rbegin(); it != path.rend(); ++it)
            rtm_dbg_print("           %s %d", ACCESS::name(ta, v.get_node(node_of_step(it->first))).c_str(), it->second);
    }
    RTM_CHECK_TEXT(num_reg <= 1, "num_reg <= 1");
    ACCESS::graph(ta).add_timing_constraint(ACCESS::slot_of(ta, w.start).get_id(), ACCESS::slot_of(ta, dst).get_id(),
                                            num_reg == 1, RBF_EDGE::HEURISTIC_SETUP, slack, w.sct, &atoms);
}

// The walk from one start: the steps in order, each one's longest delay, the sites checked.
void walk_from(RTM_TIMING_ANALYSIS &ta, WALK &w)
{
    const RTM_RNL_NETLIST &v = ACCESS::view(ta);
    order_steps(ta, w);
    auto relax = [&](int32_t from, int32_t from_delay, const WALK::SUCC &s) {
        if (!is_forward(w, from, s.step))
            return;
        WALK::STEP &to = w.steps[static_cast<size_t>(s.step)];
        const int32_t delay = from_delay + s.edge_delay;
        if (w.extra_verbose)
            rtm_dbg_print("         check_edge: %s (tco %d, delay %d reg %d)",
                          (ACCESS::name(ta, v.get_src_node(s.edge)) + " => " + ACCESS::name(ta, v.get_dst_node(s.edge)))
                              .c_str(),
                          w.tco, from_delay, regs_of_step(s.step));
        // A path is simple: after the register it does not come back to a node it passed before
        // it (a loop through the register, which the check of the node before it covers).
        const int32_t node = node_of_step(s.step);
        bool passed = false;
        if (regs_of_step(s.step) == 1 && w.steps[2 * static_cast<size_t>(node)].delay != INT32_MIN)
            for_each_on_path(w, from, [&](int32_t at, int32_t) { passed = passed || node_of_step(at) == node; });
        if (passed) {
            if (RTM_CFG::RTM_STATIC_SETUP_VERBOSE || w.extra_verbose)
                rtm_dbg_print("         SETUP check loop detected: %s (tid=%d) to %s (tid=%d); "
                              "cumul_delay %d, num_reg 1",
                              ACCESS::name(ta, v.get_src_node(s.edge)).c_str(), v.get_src_node(s.edge).get_id(),
                              ACCESS::name(ta, v.get_node(node)).c_str(), node, from_delay);
            // The longest path to the predecessor that passes before the register neither this
            // node nor any node the predecessor's path passes after it (which it comes back to,
            // and whose own detours this one must keep) still makes one.
            std::vector<int32_t> avoid{node};
            for_each_on_path(w, from, [&](int32_t at, int32_t) {
                if (regs_of_step(at) == 1)
                    avoid.push_back(node_of_step(at));
            });
            std::sort(avoid.begin(), avoid.end());
            avoid.erase(std::unique(avoid.begin(), avoid.end()), avoid.end());
            std::vector<std::pair<int32_t, int32_t>> detour;
            const int32_t around = longest_avoiding(w, from, avoid, detour);
            if (around == INT32_MIN)
                return;
            // The detour's own atoms: those of its sites that miss the threshold on it.
            for (const auto &[on, on_delay] : detour)
                if (misses(ta, w, on, on_delay))
                    if (const CDB_ATOM_NODE *atom = atom_of_site(ta, on))
                        add_atom(w, s.step, atom, around + s.edge_delay);
            if (around + s.edge_delay <= to.delay)
                return;
            to.delay = around + s.edge_delay;
            to.pred = from;
            w.detours[s.step] = std::move(detour);
            return;
        }
        if (auto it = w.atoms.find(from); from >= 0 && it != w.atoms.end()) {
            const auto list = it->second; // the insertions below may move it
            for (const auto &[atom, atom_delay] : list)
                add_atom(w, s.step, atom, atom_delay + s.edge_delay);
        }
        if (delay > to.delay) {
            to.delay = delay;
            to.pred = from;
            w.detours.erase(s.step);
        }
    };
    for (uint32_t r = 0; r < w.num_roots; ++r)
        relax(-1, 0, w.succs[r]);
    for (const int32_t step : w.order) {
        const WALK::STEP &s = w.steps[static_cast<size_t>(step)];
        if (s.delay == INT32_MIN)
            continue; // reached only on paths that are not simple
        const RNL_NODE node = v.get_node(node_of_step(step));
        if (ACCESS::is_keeper_site(ta, node))
            check_site(ta, w, step);
        if (w.extra_verbose && s.succ_begin < s.succ_end)
            rtm_dbg_print("          recursing");
        for (uint32_t i = s.succ_begin; i < s.succ_end; ++i)
            relax(step, s.delay, w.succs[i]);
    }
    // Every step back to new for the next start.
    for (uint32_t t : w.touched)
        w.steps[t] = WALK::STEP();
    w.touched.clear();
    w.atoms.clear();
    w.detours.clear();
}

} // namespace

void RTM_TIMING_ANALYSIS::add_static_setup_constraints(const RTM_SLACK_VEC &thresholds)
{
    GEN_PROFILER profile("RTM", "add_static_setup_constraints");
    rtm_dbg_print("add_static_setup_constraints");
    const RTM_RNL_NETLIST &v = view();
    const bool extra_verbose = RTM_CFG::RTM_STATIC_SETUP_EXTRA_VERBOSE;
    RTM_STATIC_SETUP_WALK w;
    w.steps.resize(2 * static_cast<size_t>(v.get_node_count()));
    w.sites.resize(static_cast<size_t>(v.get_node_count()));
    STA_SLACK_CALCULATOR calc;
    if (m_run.corner_mgr)
        calc.set_analysis_types(STA_DO_LONG_PATH_ANALYSIS, m_run.corner_mgr->get_models(1));
    else
        calc.set_analysis_types(STA_DO_LONG_PATH_ANALYSIS, sta_get_current_tdb_corner());
    for (int id = 0; id < v.get_node_count(); ++id) {
        const RNL_NODE n = v.get_node(id);
        if (n.is_null() || !is_keeper_site(n))
            continue;
        if (RTM_CFG::RTM_SKIP_USELESS_NODES && m_run.skip && m_run.skip->is_useless_node(n))
            continue;
        if (rnl_node_is_in_non_default_subdomain(n, v)) {
            if (extra_verbose)
                rtm_dbg_print("Skipping %s because of sdc constraint", node_name(n).c_str());
            continue;
        }
        GEN_PROFILER from("RTM", "apply_static_setup_constraints_from_node");
        if (extra_verbose)
            rtm_dbg_print("Start %s", node_name(n).c_str());
        auto reject = [&](const char *why) {
            if (extra_verbose)
                rtm_dbg_print("%s", why);
        };
        const RTM_HIPI_SLOT slot = slot_of(n);
        if (slot.is_hipi_placeholder()) {
            reject("     placeholder");
            continue;
        }
        const RDG_EDGE *rdg = get_rdg_edge_of_keeper(n);
        if (!rdg) {
            reject("     not in dual graph");
            continue;
        }
        if (rdg->get_reg_capacity() <= 0) {
            reject("     no capacity");
            continue;
        }
        w.tco = get_node_max_delay(n, true);
        if (w.tco == static_cast<int32_t>(0x80000001u)) {
            reject("     can't get tco");
            continue;
        }
        w.clock_oterm = get_clock_oterm(n, false, w.clock_id, extra_verbose);
        if (!w.clock_oterm) {
            reject("     does not have exactly one relevant clock");
            continue;
        }
        const TDB_NODE *t = v.get_tdb_node(n);
        if (t && (t->get_flags() & TDB_NODE_FLAG_ASSIGNMENT)) {
            reject("     has assignment");
            continue;
        }
        if (n.is_pin()) {
            reject("     is pin");
            continue;
        }
        w.src_clock_delay = RTM_STATIC_SETUP_ACCESS::clock_delay(*this, n, w.clock_oterm);
        if (!static_setup_is_number(w.src_clock_delay)) {
            reject("     Cannot find src clock delay");
            continue;
        }
        w.start = n;
        w.calc = &calc;
        w.extra_verbose = extra_verbose;
        w.requirement = tdc_get_clock_util()->get_clock_setup_requirement(w.clock_id);
        CT_ID ct = 0;
        bool found = false;
        m_common_timing_analysis->get_domain_mgr().find_clock_transfer(w.clock_id, w.clock_id, ct, found);
        RTM_CHECK_TEXT(found, "found");
        w.sct = m_common_timing_analysis->get_domain_mgr().get_super_ct(static_cast<int>(ct));
        w.threshold = static_cast<uint32_t>(w.sct) < thresholds.size() ? thresholds[static_cast<uint32_t>(w.sct)]
                                                                        : RTM_SLACK::MAX_SLACK;
        w.from_rdg_node = rdg->get_dst_node_id();
        walk_from(*this, w);
    }
    rtm_dbg_print("add_static_setup_constraints done.");
}
