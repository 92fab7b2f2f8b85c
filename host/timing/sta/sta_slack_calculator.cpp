// Slack calculators: path-group walks over the results of the last analysis.
#include "host/timing/sta/sta_slack_calculator.h"

#include <algorithm>
#include <unordered_map>

#include "host/timing/sta/sta_analysis.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/tdb/tdb_manager.h"

// The accessors below read the path group the walk handed over, which is an element of the
// analysis result's own group array, so a helper must not outlive that result.
int STA_SLACK_CALCULATOR_HELPER::get_src_clock_id() const { return m_group->src_clock; }
int STA_SLACK_CALCULATOR_HELPER::get_dst_clock_id() const { return m_group->dst_clock; }
bool STA_SLACK_CALCULATOR_HELPER::is_src_clock_inverted() const { return m_group->src_inverted; }
bool STA_SLACK_CALCULATOR_HELPER::is_dst_clock_inverted() const { return m_group->dst_inverted; }
bool STA_SLACK_CALCULATOR_HELPER::is_false_path_constraint() const
{
    return m_setup ? m_group->false_setup : m_group->false_hold;
}
bool STA_SLACK_CALCULATOR_HELPER::is_latency_insensitive_false_path() const
{
    return m_setup ? m_group->li_setup : m_group->li_hold;
}
// Both conditions must hold, so an empty clock set gives false even for a latency-insensitive
// group.
bool STA_SLACK_CALCULATOR_HELPER::is_src_node_latency_insensitive_false_path(int, const std::set<int> &clocks) const
{
    return is_latency_insensitive_false_path() && clocks.count(m_group->src_clock) != 0;
}
bool STA_SLACK_CALCULATOR_HELPER::is_multicycle_constraint() const { return m_group->multicycle; }
bool STA_SLACK_CALCULATOR_HELPER::is_clk_to_clk_exception() const { return m_group->clk_to_clk; }
int32_t STA_SLACK_CALCULATOR_HELPER::get_uncertainty() const
{
    return m_setup ? m_group->setup_unc : m_group->hold_unc;
}

// Uncertainty tightens both kinds: a setup relationship of 10000 with uncertainty 100 gives 9900,
// and a hold relationship of 0 with uncertainty 50 gives 50.
int32_t STA_SLACK_CALCULATOR_HELPER::get_latch_minus_launch_time(bool include_uncertainty, bool, int) const
{
    if (m_setup)
        return m_group->setup_req - (include_uncertainty ? m_group->setup_unc : 0);
    return m_group->hold_req + (include_uncertainty ? m_group->hold_unc : 0);
}

// The walks pass an end node only when it is a keeper; for other nodes the pointer is null and the
// name stays empty.
std::string STA_SLACK_CALCULATOR_HELPER::get_sta_dst_node_name() const
{
    std::string s;
    if (m_dst_node)
        m_dst_node->get_string_name(m_netlist, s);
    return s;
}

// This is the default filter of the callback base class, so a callback that wants false paths has
// to override accept_slack.
bool STA_SX2::is_valid_slack_for_tdc(const STA_SLACK_CALCULATOR_HELPER &helper)
{
    return helper.compute_slack(2) != STA_ILLEGAL_SLACK && !helper.is_false_path_constraint();
}

STA_SLACK_CALCULATOR::STA_SLACK_CALCULATOR() = default;
STA_SLACK_CALCULATOR::~STA_SLACK_CALCULATOR() = default;

// The old corners and result are dropped before anything can fail, so after an early return
// relevant_specs is false and the walks report nothing instead of reading an earlier analysis.
bool STA_SLACK_CALCULATOR::set_analysis_types(int type, const std::vector<const TDB_CORNER *> &corners, bool)
{
    m_type = type;
    m_corners.clear();
    m_result.reset();
    TDB_NETLIST *nl = TDB_MANAGER::get()->get_tdb_netlist();
    if (!nl)
        return false;
    // A corner counts only if this netlist holds that very object at its index. This drops null
    // entries, corners of another netlist and erased corners, whose index of -1 finds nothing.
    for (const TDB_CORNER *c : corners)
        if (c && nl->get_corner_manager().get_corner_by_index(c->get_index()) == c)
            m_corners.push_back(c->get_index());
    // The test is on the requested list, not on the filtered one: an empty request means the
    // current corner, while a request whose corners were all rejected fails below.
    if (corners.empty() && nl->get_corner_manager().get_current_corner())
        m_corners.push_back(nl->get_corner_manager().get_current_corner()->get_index());
    // std::unique removes only neighbouring duplicates, so the sort has to come first: {2, 0, 2}
    // becomes {0, 2}.
    std::sort(m_corners.begin(), m_corners.end());
    m_corners.erase(std::unique(m_corners.begin(), m_corners.end()), m_corners.end());
    if (m_corners.empty())
        return false;
    m_result = sta_get_db_mgr()->get_timer()->get_result(m_corners);
    return relevant_specs();
}

bool STA_SLACK_CALCULATOR::set_analysis_types(int type, const std::vector<TDB_TIMING_MODEL> &models, bool update)
{
    std::vector<const TDB_CORNER *> corners;
    TDB_NETLIST *nl = TDB_MANAGER::get()->get_tdb_netlist();
    if (nl)
        for (auto &m : models)
            if (const TDB_CORNER *c = nl->get_corner_manager().get_internal_corner(m))
                corners.push_back(c);
    // Without this check, models that are not loaded would reach the overload below as an empty
    // list, and that would be taken as a request for the current corner.
    if (!models.empty() && corners.empty()) {
        m_type = type;
        m_corners.clear();
        m_result.reset();
        return false;
    }
    return set_analysis_types(type, corners, update);
}

bool STA_SLACK_CALCULATOR::set_analysis_types(int type, const TDB_CORNER *corner, bool update)
{
    // A null corner becomes a list of one rejected entry, so it fails and does not fall back to
    // the current corner.
    return set_analysis_types(type, std::vector<const TDB_CORNER *>{corner}, update);
}

// The mask test needs the setup bit (1) or the hold bit (2) in the type; a type of 0 leaves the
// calculator idle.
bool STA_SLACK_CALCULATOR::relevant_specs() const
{
    return m_result && (m_type & STA_DO_LONG_AND_SHORT_PATH_ANALYSIS) != 0 && !m_corners.empty();
}

namespace {

struct GROUP_SLACK
{
    int group;
    bool setup;
    int64_t slack;
};

// The worst slack per path group and kind at one node or edge. A few groups are searched in
// order; many (designs with many clocks) through an index.
struct GROUP_SLACKS
{
    std::vector<GROUP_SLACK> items;
    std::unordered_map<int64_t, size_t> index; // (group, setup) -> position, once items is long
};

// Keeps the minimum slack per (group, kind). Illegal slacks are dropped here, so a group with
// nothing else never gets an entry and is never delivered.
void add_slack(GROUP_SLACKS &acc, int group, bool setup, int64_t slack)
{
    if (slack == STA_ILLEGAL_SLACK)
        return;
    constexpr size_t k_search_limit = 32;
    if (acc.items.size() <= k_search_limit) {
        for (auto &g : acc.items)
            if (g.group == group && g.setup == setup) {
                g.slack = std::min(g.slack, slack);
                return;
            }
        acc.items.push_back({group, setup, slack});
        // The 33rd entry ends the linear phase, and all 33 are indexed at once so that later
        // lookups miss none. The key is group * 2 + setup: group 5 gives 11 for setup and 10 for
        // hold.
        if (acc.items.size() > k_search_limit)
            for (size_t i = 0; i < acc.items.size(); ++i)
                acc.index.emplace(int64_t(acc.items[i].group) * 2 + acc.items[i].setup, i);
        return;
    }
    // The position offered is the size before the push, which is the slot a new entry takes. If
    // the key exists, emplace changes nothing and returns the stored position.
    auto [it, fresh] = acc.index.emplace(int64_t(group) * 2 + setup, acc.items.size());
    if (fresh)
        acc.items.push_back({group, setup, slack});
    else
        acc.items[it->second].slack = std::min(acc.items[it->second].slack, slack);
}

// Sorting puts setup groups before hold groups, each by ascending group number, so the callback
// order does not depend on corner or tag order. It also invalidates the positions in the index, so
// no slack may be added after this call.
void deliver(GROUP_SLACKS &slacks, const STA_ANALYSIS_RESULT &res, STA_SLACK_CALCULATOR_CALLBACK_BASE &cb,
             const TDB_NETLIST *nl, const TDB_NODE *dst)
{
    std::vector<GROUP_SLACK> &acc = slacks.items;
    std::sort(acc.begin(), acc.end(), [](const GROUP_SLACK &a, const GROUP_SLACK &b) {
        return a.setup != b.setup ? a.setup : a.group < b.group;
    });
    for (auto &g : acc) {
        STA_SLACK_CALCULATOR_HELPER helper(&res.groups[g.group], g.setup, static_cast<int32_t>(g.slack), nl, dst);
        if (cb.accept_slack(helper))
            cb.on_slack(helper);
    }
}

} // namespace

// Pairs the arrivals at the node with the requirements there, corner by corner, and collects the
// worst slack per group before any callback runs.
void STA_SLACK_CALCULATOR::iterate_over_node_slacks(STA_SLACK_CALCULATOR_CALLBACK_BASE &cb, const TDB_NODE *node,
                                                    bool, bool) const
{
    if (!relevant_specs() || !node || !node->is_valid() || node->get_netlist()->get_serial() != m_result->netlist_serial)
        return; // a node of another netlist than the one analysed
    const STA_ANALYSIS_RESULT &res = *m_result;
    GROUP_SLACKS acc;
    for (int ci : m_corners) {
        const STA_CORNER_RESULT *cr = res.corner(ci);
        if (!cr || node->get_id() >= static_cast<int>(cr->arr_out.size()))
            continue;
        const int id = node->get_id();
        // Each arrival meets each requirement: 2 arrivals and 3 requirements give 6 pairs, or 12
        // slacks when both kinds are analysed. Pairs that fall into the same group merge in
        // add_slack.
        auto pairs = [&](std::span<const STA_ARRIVAL> arr, std::span<const STA_REQUIRED> req) {
            for (auto &a : arr)
                for (auto &r : req) {
                    int g = res.group_of(a.key, r.key);
                    for (int s = 0; s < 2; ++s) {
                        bool setup = s == 0;
                        if (!(m_type & (setup ? 1 : 2)))
                            continue;
                        // Both tags belong to the same node, so there is no edge delay to pass,
                        // and positive unateness keeps rise with rise and fall with fall.
                        add_slack(acc, g, setup, sta_pair_slack(res.groups[g], setup, a, r, nullptr, CDB_UNATENESS_POSITIVE));
                    }
                }
        };
        pairs(cr->arr_out[id], cr->req_out[id]);
        // A keeper ends some paths and starts others. Its input side is paired separately, because
        // mixing the sides would join paths that the keeper separates.
        if (node->is_keeper())
            pairs(cr->arr_in[id], cr->req_in[id]);
    }
    deliver(acc, res, cb, node->get_netlist(), node->is_keeper() ? node : nullptr);
}

// Works like the node walk, but takes arrivals at the source node and requirements at the
// destination, with the edge's delay between them.
void STA_SLACK_CALCULATOR::iterate_over_edge_slacks(STA_SLACK_CALCULATOR_CALLBACK_BASE &cb, const TDB_EDGE *edge) const
{
    if (!relevant_specs() || !edge || !edge->is_valid() || edge->is_cut() ||
        edge->get_netlist()->get_serial() != m_result->netlist_serial)
        return;
    const TDB_NODE *u = edge->get_src_node(), *v = edge->get_dst_node();
    if (!u || !v)
        return;
    bool into_keeper = v->is_keeper();
    if (into_keeper) {
        // Only edges that carry captured data count: the synchronous fan-in of a register or
        // latch, or a non-clock fan-in of another keeper. For other edges into a keeper no
        // callback runs.
        bool capture = v->is_reg_or_latch() ? edge->get_fanin_type() == TDB_EDGE_FANIN_TYPE_SYNCH
                                            : edge->get_fanin_type() != TDB_EDGE_FANIN_TYPE_CLOCK;
        if (!capture)
            return;
    }
    const STA_ANALYSIS_RESULT &res = *m_result;
    GROUP_SLACKS acc;
    for (int ci : m_corners) {
        const STA_CORNER_RESULT *cr = res.corner(ci);
        if (!cr || u->get_id() >= static_cast<int>(cr->arr_out.size()) ||
            v->get_id() >= static_cast<int>(cr->arr_out.size()))
            continue;
        const TDB_CORNER *corner = edge->get_netlist()->get_corner_manager().get_corner_by_index(ci);
        int32_t d4[4];
        edge->get_4_delays(d4[0], d4[1], d4[2], d4[3], corner);
        int64_t d[4];
        // The delays are widened to 64 bits for the slack arithmetic, and an illegal delay counts
        // as 0.
        for (int i = 0; i < 4; ++i)
            d[i] = d4[i] == TDB_ILLEGAL_DELAY ? 0 : d4[i];
        const auto &arr = cr->arr_out[u->get_id()];
        // A path through this edge ends at a keeper's input, so the input-side requirement
        // applies; the output side belongs to paths that start there.
        const auto &req = into_keeper ? cr->req_in[v->get_id()] : cr->req_out[v->get_id()];
        for (auto &a : arr)
            for (auto &r : req) {
                int g = res.group_of(a.key, r.key);
                for (int s = 0; s < 2; ++s) {
                    bool setup = s == 0;
                    if (!(m_type & (setup ? 1 : 2)))
                        continue;
                    add_slack(acc, g, setup, sta_pair_slack(res.groups[g], setup, a, r, d, edge->get_unateness()));
                }
            }
    }
    deliver(acc, res, cb, edge->get_netlist(), into_keeper ? v : nullptr);
}

namespace {
// Inherits the default accept_slack, so false paths do not count: slacks of 120 and -35 plus a
// false path at -500 give -35.
class WORST_CALLBACK : public STA_SLACK_CALCULATOR_CALLBACK_BASE
{
public:
    int32_t worst = STA_MAX_SLACK;
    void on_slack(const STA_SLACK_CALCULATOR_HELPER &h) override { worst = std::min(worst, h.compute_slack(2)); }
};
} // namespace

// With analysis type 3 the result is the minimum over setup and hold together. STA_MAX_SLACK also
// comes back when the walk could not run, for example for a null node.
int32_t STA_SLACK_CALCULATOR::get_slack_for_node(const TDB_NODE *node, bool) const
{
    WORST_CALLBACK cb;
    iterate_over_node_slacks(cb, node);
    return cb.worst;
}

int32_t STA_SLACK_CALCULATOR::get_slack_for_edge(const TDB_EDGE *edge, bool) const
{
    WORST_CALLBACK cb;
    iterate_over_edge_slacks(cb, edge);
    return cb.worst;
}
