// Negative-cycle analyzer: the analyzer object, path entries and the netlist path searches (the
// path of one constraint edge, the connecting path of two nodes, the extension to a register).
#include "solver/rtm_nc_analyzer.h"

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "config/rtm_cfg.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "flow/rtm_flow_state.h"
#include "graphs/rtm_dual_graph.h"
#include "netlist/rtm_ram.h"
#include "netlist/rtm_tdb_node_tests.h"
#include "restrictions/rtm_skip.h"
#include "timing/rtm_common_timing_analysis.h"
#include "timing/rtm_timing_analysis.h"

namespace {

// Two slack values that mean "no value" when fan-in slacks are folded. The lower one is
// -2147483647, one above the smallest int32_t, so the pair are each other's negation.
constexpr int32_t NO_SLACK_MAX = 0x7fffffff;
constexpr int32_t NO_SLACK_MIN = static_cast<int32_t>(0x80000001u);

// Two different markers stand for "no edge", -1 and RDG_INVALID_EDGE_ID cast to signed. Both have
// to be ruled out before an id is used to index the dual graph.
bool valid_rdg_edge_id(int32_t id) { return id != -1 && id != static_cast<int32_t>(RDG_INVALID_EDGE_ID); }

} // namespace

// ---------------------------------------------------------------- type groups

bool rtm_nc_is_long_path_type(int t)
{
    // For this group edge1 is the register where the path starts and edge2 the one where it ends.
    // Code below relies on the long and short groups not overlapping, because the group alone
    // decides which slot of a path entry an edge goes into.
    return t == RBF_EDGE::BASIC || t == RBF_EDGE::SETUP || t == RBF_EDGE::HEURISTIC_SETUP ||
           t == RBF_EDGE::RAM_RW_LATENCY_LIMIT;
}

bool rtm_nc_is_short_path_type(int t)
{
    // For the short group the roles are swapped: the register of edge1 gets the edge as its end
    // edge, and the register of edge2, for the two hold types, as its start edge.
    return t == RBF_EDGE::ARCHITECTURAL || t == RBF_EDGE::STATIC_HOLD || t == RBF_EDGE::DYNAMIC_HOLD ||
           t == RBF_EDGE::RESTRICT_SLOT_USE;
}

bool rtm_nc_is_host_tied_type(int t)
{
    // EXCEPTION, LATENCY and TIED belong to none of the three groups, so a test for "neither long
    // nor short" covers more types than this list.
    return t == RBF_EDGE::DONT_TOUCH || t == RBF_EDGE::BACKWARD || t == RBF_EDGE::FORWARD || t == RBF_EDGE::BOUNDED ||
           t == RBF_EDGE::POWER_UP || t == RBF_EDGE::VLAT_LIMIT || t == RBF_EDGE::SYNCHRONIZER_FW_ONLY;
}

bool rtm_nc_is_critical_setup_edge(const RBF_EDGE *e)
{
    // Critical means a stored weight below zero; a setup edge of weight 0 or more gets no
    // precedence in rtm_nc_choose_edge.
    return e != nullptr && RBF_EDGE::is_setup(e->get_type()) && e->get_stored_weight() < 0;
}

// Picks the edge that explains a node best when two compete for the same slot. Null loses to
// anything, then a critical setup edge wins, then the type order decides. The argument order
// matters: a wins every tie, so callers pass the edge already kept as a.
RBF_EDGE *rtm_nc_choose_edge(RBF_EDGE *a, RBF_EDGE *b)
{
    if (a == nullptr)
        return b;
    if (b == nullptr)
        return a;
    // This has to come before the type order, where SETUP stands near the end: a setup edge of
    // weight -1 beats a DONT_TOUCH edge, while one of weight 0 loses to it.
    if (rtm_nc_is_critical_setup_edge(a))
        return a;
    if (rtm_nc_is_critical_setup_edge(b))
        return b;
    static const int s_order[] = {
        RBF_EDGE::DONT_TOUCH,    RBF_EDGE::VLAT_LIMIT,   RBF_EDGE::BACKWARD,        RBF_EDGE::FORWARD,
        RBF_EDGE::BOUNDED,       RBF_EDGE::SYNCHRONIZER_FW_ONLY, RBF_EDGE::POWER_UP, RBF_EDGE::LATENCY,
        RBF_EDGE::ARCHITECTURAL, RBF_EDGE::DYNAMIC_HOLD, RBF_EDGE::STATIC_HOLD,     RBF_EDGE::SETUP,
        RBF_EDGE::HEURISTIC_SETUP, RBF_EDGE::BASIC,      RBF_EDGE::RAM_RW_LATENCY_LIMIT, RBF_EDGE::TIED,
    };
    // The first type in the list that either edge has decides. With a = BASIC and b = SETUP of
    // weight 1, the loop reaches SETUP first and returns b.
    for (int t : s_order) {
        if (a->get_type() == t)
            return a;
        if (b->get_type() == t)
            return b;
    }
    // Reached only when neither type is in the list, for example two EXCEPTION edges. An unlisted
    // edge loses to a listed one.
    return a;
}

// ---------------------------------------------------------------- the analyzer object

RTM_NC_ANALYZER::RTM_NC_ANALYZER(RTM_FLOW_STATE *flow_state) : m_flow_state(flow_state)
{
    RTM_ASSERT(flow_state != nullptr);
}

RTM_COMMON_TIMING_ANALYSIS *RTM_NC_ANALYZER::slack_calculator() const
{
    // An explicitly set calculator takes precedence over the one of the flow state. The result can
    // be null when there is neither, so callers have to test it.
    if (m_slack_calculator != nullptr || m_flow_state == nullptr || m_flow_state->timing_analysis() == nullptr)
        return m_slack_calculator;
    return m_flow_state->timing_analysis()->get_common_timing_analysis();
}

const RTM_DUAL_GRAPH &RTM_NC_ANALYZER::dual_graph() const
{
    // The graph is fetched from the flow state on each call and not cached here, so the result
    // follows whatever the flow state holds at that moment. The three accessors below work the
    // same way.
    RTM_CHECK_TEXT(m_flow_state != nullptr, "m_flow_state");
    RTM_ASSERT(m_flow_state->dual_graph() != nullptr);
    return *m_flow_state->dual_graph();
}

RTM_CONSTRAINT_GRAPH &RTM_NC_ANALYZER::constraint_graph() const
{
    RTM_CHECK_TEXT(m_flow_state != nullptr, "m_flow_state");
    RTM_ASSERT(m_flow_state->constraint_graph() != nullptr);
    return *m_flow_state->constraint_graph();
}

const RTM_RNL_NETLIST &RTM_NC_ANALYZER::view() const
{
    RTM_CHECK_TEXT(m_flow_state != nullptr, "m_flow_state");
    RTM_ASSERT(m_flow_state->rnl_netlist() != nullptr);
    return *m_flow_state->rnl_netlist();
}

const RTM_HIPI_SLOT_MGR &RTM_NC_ANALYZER::slot_mgr() const
{
    RTM_CHECK_TEXT(m_flow_state != nullptr, "m_flow_state");
    RTM_ASSERT(m_flow_state->hipi_slot_mgr() != nullptr);
    return *m_flow_state->hipi_slot_mgr();
}

RBF_EDGE *RTM_NC_ANALYZER::cycle_edge(const RTM_NEGATIVE_CYCLE &cycle, size_t index) const
{
    // Only the low 32 bits of a cycle element are the constraint edge id; the upper half has to be
    // masked off before the lookup.
    RBF_EDGE *e = constraint_graph().get_edge(static_cast<int64_t>(cycle[index] & 0xffffffffu));
    if (e == nullptr)
        RTM_INTERNAL_ERROR("rbf_edge (cycle element %lu names no live constraint edge %lu)",
                           static_cast<unsigned long>(index), static_cast<unsigned long>(cycle[index] & 0xffffffffu));
    return e;
}

// Maps a dual-graph edge to the netlist node of its register by way of the slot the edge belongs
// to. An invalid edge id or an invalid slot gives a null node, not an error, so callers compare or
// test the result before using it.
RNL_NODE RTM_NC_ANALYZER::register_site(int32_t rdg_edge_id) const
{
    if (!valid_rdg_edge_id(rdg_edge_id))
        return RNL_NODE();
    const RDG_EDGE &e = dual_graph().get_edge(static_cast<RDG_EDGE_ID>(rdg_edge_id));
    const RTM_HIPI_SLOT slot = slot_mgr().get_slot_from_slot_id(static_cast<int>(e.get_hipi_slot_id()));
    if (slot.get_id() == RTM_HIPI_SLOT::INVALID_SLOT_ID)
        return RNL_NODE();
    return slot.get_keeper_site(slot_mgr());
}

bool RTM_NC_ANALYZER::is_keeper_site(RNL_NODE node) const
{
    return !node.is_null() && slot_mgr().get_node_type(node) != RTM_NODE_TYPE_UNKNOWN;
}

bool RTM_NC_ANALYZER::is_timing_node(RNL_NODE node) const
{
    const TDB_NODE *t = view().get_tdb_node(node);
    return t != nullptr && rtm_is_timing_node(t);
}

std::string RTM_NC_ANALYZER::node_name(RNL_NODE node) const { return rnl_node_name(node, view()); }

bool RTM_NC_ANALYZER::skip_search_edge(RNL_EDGE edge) const
{
    // This test comes first so that, with the option on, RAM-internal edges stay passable for the
    // searches even where they are cut or where the skip rules would leave them out.
    if (RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS && rtm_is_ram_internal_edge(edge, &slot_mgr()))
        return false;
    const RTM_SKIP *skip = m_flow_state->m_skip.get();
    // Without a skip object only the marks on the edge itself count: cut edges and edges inside a
    // strongly connected component are not followed.
    if (skip == nullptr)
        return edge.is_cut() || edge.is_scc();
    return skip->skip_rnl_edge(edge, false, true, false, true);
}

// ---------------------------------------------------------------- entries

void RTM_NC_ANALYZER::set_entry_edges(RTM_NC_PATH_ENTRY &entry, RBF_EDGE *e) const
{
    entry.m_node_edge = entry.m_start_edge = entry.m_end_edge = nullptr;
    if (e == nullptr)
        return;
    const int t = e->get_type();
    // An edge that is neither long nor short describes no register-to-register path, so it is
    // attached to the node itself whichever node the entry holds.
    if (!rtm_nc_is_long_path_type(t) && !rtm_nc_is_short_path_type(t)) {
        entry.m_node_edge = e;
        return;
    }
    const RNL_NODE n = entry.m_rnl_node;
    const bool long_type = rtm_nc_is_long_path_type(t);
    // The null test is needed because register_site also returns a null node for an invalid slot,
    // and two null nodes would otherwise count as a match.
    if (valid_rdg_edge_id(e->get_edge1()) && !n.is_null() && register_site(e->get_edge1()) == n) {
        if (long_type)
            entry.m_start_edge = e;
        else
            entry.m_end_edge = e;
    }
    // BASIC, ARCHITECTURAL and RESTRICT_SLOT_USE are placed through edge1 only. For the other
    // types both tests can succeed when the two ends share one register, and the entry then
    // carries the edge as start and as end.
    if (t != RBF_EDGE::BASIC && t != RBF_EDGE::ARCHITECTURAL && t != RBF_EDGE::RESTRICT_SLOT_USE &&
        valid_rdg_edge_id(e->get_edge2()) && !n.is_null() && register_site(e->get_edge2()) == n) {
        if (t == RBF_EDGE::SETUP || t == RBF_EDGE::HEURISTIC_SETUP || t == RBF_EDGE::RAM_RW_LATENCY_LIMIT)
            entry.m_end_edge = e;
        else if (t == RBF_EDGE::STATIC_HOLD || t == RBF_EDGE::DYNAMIC_HOLD)
            entry.m_start_edge = e;
    }
}

// The same placement as set_entry_edges for callers without an analyzer: the graph and the slot
// manager come in as arguments. It also checks ids against the dual graph, so an id the graph does
// not hold matches nothing.
void RTM_NC_PATH_ENTRY::add_edge(RTM_NC_PATH_ENTRY &entry, const RTM_DUAL_GRAPH &dual_graph,
                                 const RTM_HIPI_SLOT_MGR &slot_mgr, RBF_EDGE *e)
{
    entry.m_node_edge = entry.m_start_edge = entry.m_end_edge = nullptr;
    if (e == nullptr)
        return;
    const int t = e->get_type();
    if (!rtm_nc_is_long_path_type(t) && !rtm_nc_is_short_path_type(t)) {
        entry.m_node_edge = e;
        return;
    }
    auto site = [&](int32_t id) -> RNL_NODE {
        if (!valid_rdg_edge_id(id) || !dual_graph.is_valid_edge_id(static_cast<RDG_EDGE_ID>(id)))
            return RNL_NODE();
        const RTM_HIPI_SLOT slot =
            slot_mgr.get_slot_from_slot_id(static_cast<int>(dual_graph.get_edge(static_cast<RDG_EDGE_ID>(id)).get_hipi_slot_id()));
        return slot.get_id() == RTM_HIPI_SLOT::INVALID_SLOT_ID ? RNL_NODE() : slot.get_keeper_site(slot_mgr);
    };
    const RNL_NODE n = entry.m_rnl_node;
    // A null node must leave here, since site() returns a null node for unusable ids and the
    // comparisons below would then match. Edges tied to the node were already stored above and
    // need no node.
    if (n.is_null())
        return;
    if (site(e->get_edge1()) == n) {
        if (rtm_nc_is_long_path_type(t))
            entry.m_start_edge = e;
        else
            entry.m_end_edge = e;
    }
    if (t != RBF_EDGE::BASIC && t != RBF_EDGE::ARCHITECTURAL && t != RBF_EDGE::RESTRICT_SLOT_USE &&
        site(e->get_edge2()) == n) {
        if (t == RBF_EDGE::SETUP || t == RBF_EDGE::HEURISTIC_SETUP || t == RBF_EDGE::RAM_RW_LATENCY_LIMIT)
            entry.m_end_edge = e;
        else if (t == RBF_EDGE::STATIC_HOLD || t == RBF_EDGE::DYNAMIC_HOLD)
            entry.m_start_edge = e;
    }
}

// Combines two entries of the same node slot by slot. The kept edge goes in first and so wins
// ties. Besides the edges only the critical mark is carried over; the other flags of the incoming
// entry are dropped.
void RTM_NC_ANALYZER::merge_entry(RTM_NC_PATH_ENTRY &kept, const RTM_NC_PATH_ENTRY &incoming)
{
    kept.m_node_edge = rtm_nc_choose_edge(kept.m_node_edge, incoming.m_node_edge);
    kept.m_start_edge = rtm_nc_choose_edge(kept.m_start_edge, incoming.m_start_edge);
    kept.m_end_edge = rtm_nc_choose_edge(kept.m_end_edge, incoming.m_end_edge);
    kept.m_is_critical = kept.m_is_critical || incoming.m_is_critical;
}

// Appends path to chain and returns the index in chain where path begins. The joint node is
// shared: A B C plus C D gives A B C D and returns 2. An empty path changes nothing and returns
// the old size, which is then one past the last entry.
size_t RTM_NC_ANALYZER::merge_path(RTM_NC_ENTRY_PATH &chain, const RTM_NC_ENTRY_PATH &path) const
{
    if (chain.empty()) {
        chain = path;
        return 0;
    }
    const size_t before = chain.size();
    if (path.empty())
        return before;
    // A path that begins with an EXCEPTION edge keeps its own first entry. Merging could lose that
    // edge, because rtm_nc_choose_edge ranks EXCEPTION below the listed types. In that case A B C
    // plus C D gives five entries and returns 3.
    const bool exception_first = path.front().m_node_edge && path.front().m_node_edge->get_type() == RBF_EDGE::EXCEPTION;
    if (chain.back().has_node() && !exception_first) {
        // Two paths can share an entry only if they meet at the same node; otherwise the chain
        // would claim a connection the netlist does not have.
        if (path.front().m_rnl_node != chain.back().m_rnl_node)
            RTM_INTERNAL_ERROR("%d != %d", path.front().has_node() ? path.front().m_rnl_node.get_id() : -1,
                               chain.back().m_rnl_node.get_id());
        merge_entry(chain.back(), path.front());
        chain.insert(chain.end(), path.begin() + 1, path.end());
        // The shared entry is the last one of the old chain, hence one less than the old size.
        return before - 1;
    }
    chain.insert(chain.end(), path.begin(), path.end());
    return before;
}

// ---------------------------------------------------------------- path of one constraint edge

// The register-level search of one find_path_of_rbf_edge call: from the destination site back to
// the source site, level by level (a level ends at registers), each level depth first through the
// fan-ins in order of slack.
class RTM_NC_SEARCH
{
public:
    RTM_NC_SEARCH(const RTM_NC_ANALYZER &analyzer, RNL_NODE h, bool setup, bool collect)
        : m_a(analyzer), m_h(h), m_setup(setup), m_collect(collect)
    {
    }

    // The path H ... D in timing order; empty when the search failed.
    RTM_NC_ENTRY_PATH run(RNL_NODE d, int32_t level_limit)
    {
        RTM_NC_ENTRY_PATH path;
        if (d.is_null() || m_h.is_null())
            return path;
        // m_parent points from a node to the next one towards d. The null parent of d marks the
        // end of the chain, and its presence also marks d as visited.
        m_parent[d.get_bits()] = RNL_NODE();
        std::vector<RNL_NODE> level{d};
        // Each round crosses one register boundary, so level_limit bounds the number of
        // register-to-register hops. The first round that reaches H ends the search, so the path
        // has the fewest hops. A limit of 0 or less gives an empty path.
        for (int32_t i = 0; i < level_limit && !level.empty(); ++i) {
            m_next.clear();
            for (RNL_NODE x : level) {
                if (fanin_search(x)) {
                    // A path from a register site around to itself (H = D) is the whole loop: the
                    // walk goes on past its start.
                    for (RNL_NODE n = m_h;; ) {
                        path.emplace_back(n);
                        // With H = D the first node is already d, so the walk may stop only after
                        // it has taken at least one step. The entry of d in m_parent was
                        // overwritten with the loop's first node when H was reached, which makes
                        // this step possible.
                        if (n == d && (path.size() > 1 || m_h != d))
                            break;
                        auto it = m_parent.find(n.get_bits());
                        if (it == m_parent.end() || it->second.is_null())
                            RTM_INTERNAL_ERROR("node");
                        n = it->second;
                        // Guards against a cycle in the parent links, which would otherwise grow
                        // the path without end.
                        if (path.size() > 1000000)
                            RTM_INTERNAL_ERROR("node");
                    }
                    return path;
                }
            }
            level.swap(m_next);
        }
        return path;
    }

private:
    // Slack used to order the candidates. Edges with a timing-database counterpart ask the slack
    // calculator, or count as 0 without one, which leaves the order to the edge ids. An engine
    // edge without a counterpart takes its value recursively from the edges feeding its source
    // node. The memo is keyed by edge id alone, which works because m_setup is fixed for the life
    // of the object.
    int32_t edge_slack(RNL_EDGE e)
    {
        const RTM_RNL_NETLIST &view = m_a.view();
        if (!e.is_rtm()) {
            return m_a.slack_calculator() ? m_a.slack_calculator()->compute_edge_slack(e.tdb(), m_setup) : 0;
        }
        if (const TDB_EDGE *t = view.get_tdb_edge(e))
            return m_a.slack_calculator() ? m_a.slack_calculator()->compute_edge_slack(t, m_setup) : 0;
        const int id = e.get_id();
        auto it = m_memo.find(id);
        if (it != m_memo.end())
            return it->second;
        // The entry has to be written before the recursion: coming back to this edge then finds it
        // in the memo and returns, instead of recursing forever.
        m_memo[id] = NO_SLACK_MIN; // a loop of engine edges counts as no value
        const RNL_NODE src = view.get_src_node(e);
        bool any = false;
        int32_t best = NO_SLACK_MIN;
        if (!src.is_null())
            for (RNL_EDGE f : view.fanin_edges(src)) {
                const int32_t s = edge_slack(f);
                if (s == NO_SLACK_MAX || s == NO_SLACK_MIN)
                    continue;
                // The largest usable slack counts: fan-ins of -120, 40 and NO_SLACK_MAX give 40.
                // With no usable fan-in the result stays NO_SLACK_MIN, which sorts towards the
                // front of the candidates.
                if (!any || s > best)
                    best = s;
                any = true;
            }
        m_memo[id] = best;
        return best;
    }

    // Searches depth first from x against the signal flow and returns true once H is found, with
    // the parent links from H to d complete. Registers met on the way are not entered but queued
    // in m_next for the next level. Visited nodes are shared across levels, so each node is
    // expanded at most once.
    bool fanin_search(RNL_NODE x)
    {
        const RTM_RNL_NETLIST &view = m_a.view();
        struct CAND
        {
            RNL_EDGE edge;
            int32_t slack;
            int id;
        };
        std::vector<CAND> cands;
        for (RNL_EDGE e : view.fanin_edges(x, x.own_fanin_kind()))
            cands.push_back({e, edge_slack(e), e.get_id()});
        // Lowest slack first, so the path reported tends to be the critical one among several.
        // Ties go by id to keep the order fixed: slacks 50, -30, -30 with ids 4, 9, 7 are tried as
        // 7, 9, 4.
        std::stable_sort(cands.begin(), cands.end(), [](const CAND &a, const CAND &b) {
            return a.slack != b.slack ? a.slack < b.slack : a.id < b.id;
        });
        for (const CAND &c : cands) {
            if (m_a.skip_search_edge(c.edge))
                continue;
            const RNL_NODE s = view.get_src_node(c.edge);
            if (s.is_null())
                RTM_INTERNAL_ERROR("src_node");
            // This test must precede the visited test. When H = D the node is in m_parent from the
            // start and would otherwise never be recognised as reached.
            if (s == m_h) {
                m_parent[m_h.get_bits()] = x;
                return true;
            }
            if (m_parent.count(s.get_bits()))
                continue;
            // Set before the recursion so that a combinational loop cannot enter the same node
            // again.
            m_parent[s.get_bits()] = x;
            // With m_collect set, keeper sites also end a level even when they lack the register
            // kind bits, so they count against the level limit like registers.
            if (RTM_NC_ANALYZER::has_register_kind_bits(s) || (m_collect && m_a.is_keeper_site(s)))
                m_next.push_back(s);
            else if (fanin_search(s))
                return true;
        }
        return false;
    }

    const RTM_NC_ANALYZER &m_a;
    RNL_NODE m_h;
    bool m_setup;
    bool m_collect;
    std::unordered_map<uintptr_t, RNL_NODE> m_parent;
    std::unordered_map<int, int32_t> m_memo;
    std::vector<RNL_NODE> m_next;
};

// Turns one constraint edge into the netlist path between its two registers, appended to path, and
// puts the edge on the two ends. The front and back marked at the end are those of the whole
// vector, so the edge lands on the found ends only if path was empty on entry. A failed search
// still gives a path, made of the two end nodes alone.
void RTM_NC_ANALYZER::find_path_of_rbf_edge(RBF_EDGE *e, RTM_NC_ENTRY_PATH &path, bool collect_keeper_sites)
{
    RTM_ASSERT(e != nullptr);
    const int t = e->get_type();
    if (!(rtm_nc_is_short_path_type(t) || RBF_EDGE::is_setup(t) || t == RBF_EDGE::RAM_RW_LATENCY_LIMIT))
        RTM_INTERNAL_ERROR("rbf_edge->is_short() || rbf_edge->is_setup() || edge_type == RBF_EDGE::RAM_RW_LATENCY_LIMIT");
    const RNL_NODE h = register_site(e->get_edge1());
    const RNL_NODE d = register_site(e->get_edge2());
    // These cases concern a single register and need no search, so one entry holds the edge as
    // both its start and its end.
    if (((t == RBF_EDGE::DYNAMIC_HOLD || t == RBF_EDGE::RESTRICT_SLOT_USE) && d == h) || t == RBF_EDGE::ARCHITECTURAL) {
        RTM_ASSERT(path.empty());
        RTM_NC_PATH_ENTRY entry(h);
        entry.m_start_edge = entry.m_end_edge = e;
        path.push_back(entry);
        return;
    }
    const int32_t w = e->get_stored_weight();
    int32_t level_limit = RTM_CFG::RTM_NC_ANALYZER_LEVEL_LIMIT;
    bool setup_slacks = true;
    // The stored weight bounds the registers in between. Weight -1 gives a limit of 1, a direct
    // path from D back to H; weight 0 gives 2, with at most one register between. Below -1 the
    // limit would be 0 or less and nothing could be found.
    if (RBF_EDGE::is_setup(t)) {
        if (w < -1)
            RTM_INTERNAL_ERROR("level_limit >= 1");
        level_limit = w + 2;
    } else if (t == RBF_EDGE::STATIC_HOLD) {
        if (w >= 2)
            RTM_INTERNAL_ERROR("level_limit >= 1");
        level_limit = 2 - w;
        // Hold edges order their fan-ins by hold slack, so that the search prefers the path that
        // is tight for hold. DYNAMIC_HOLD does the same but keeps the configured level limit.
        setup_slacks = false;
    } else if (t == RBF_EDGE::DYNAMIC_HOLD) {
        setup_slacks = false;
    }
    RTM_NC_SEARCH search(*this, h, setup_slacks, collect_keeper_sites);
    RTM_NC_ENTRY_PATH found = search.run(d, level_limit);
    if (found.empty()) {
        rtm_dbg_print("Find path failed; RBF edge is (TDB %d (%s) -> TDB %d (%s))", h.is_null() ? -1 : h.get_id(),
                      h.is_null() ? "<none>" : node_name(h).c_str(), d.is_null() ? -1 : d.get_id(),
                      d.is_null() ? "<none>" : node_name(d).c_str());
        if (RTM_CFG::RTM_ENABLE_FF_OF_ALL_TIMING_CONSTRAINTS) {
            const std::string text =
                "Oops - could not find path for RBF edge with long-path-breaking ON. The long-path breaker adjusts "
                "timing constraints when it adds pipeline registers, and its search for the path of such a "
                "constraint is bounded by the INI key rtm_max_weight_for_broken_timing_constraint_search. Edge: " +
                e->to_string() + " nodes " + std::to_string(h.is_null() ? -1 : h.get_id()) + " (" +
                (h.is_null() ? "<none>" : node_name(h)) + ") and " + std::to_string(d.is_null() ? -1 : d.get_id()) +
                " (" + (d.is_null() ? "<none>" : node_name(d)) + ")";
            rtm_dbg_print("Internal Warning: Sub-system: %s, File: %s, Line: %d\n%s", "RTM", __FILE__, __LINE__,
                          text.c_str());
        }
        // Callers can count on at least two entries here. The nodes may be null when an end has no
        // register site.
        found.emplace_back(h);
        found.emplace_back(d);
    }
    path.insert(path.end(), found.begin(), found.end());
    // The same placement as in set_entry_edges: a long edge starts at the front and ends at the
    // back, a short edge is the end edge of the front and the start edge of the back.
    if (rtm_nc_is_long_path_type(t)) {
        path.front().m_start_edge = e;
        path.back().m_end_edge = e;
    } else {
        path.front().m_end_edge = e;
        path.back().m_start_edge = e;
    }
}

// ---------------------------------------------------------------- connecting paths

namespace {

// The search state is the node together with the direction of travel, since a node may be passed
// once forward and once backward on different ways.
struct FILL_KEY
{
    uintptr_t node;
    bool backward;
    bool operator==(const FILL_KEY &o) const { return node == o.node && backward == o.backward; }
};
struct FILL_KEY_HASH
{
    size_t operator()(const FILL_KEY &k) const { return std::hash<uintptr_t>()(k.node) * 2 + (k.backward ? 1 : 0); }
};
struct FILL_PARENT
{
    RNL_NODE parent;           // null for the start
    bool parent_backward = false;
    bool step_backward = false;
};

} // namespace

// Breadth-first search for a connection from a to b that begins in the given direction. With
// allow_turns it may reverse at keeper sites and timing nodes. On a false return path is empty.
bool RTM_NC_ANALYZER::find_fill_path(RNL_NODE a, bool backward, RNL_NODE b, RTM_NC_ENTRY_PATH &path, bool allow_turns) const
{
    path.clear();
    if (a == b) {
        path.emplace_back(b);
        return true;
    }
    const RTM_RNL_NETLIST &v = view();
    std::unordered_map<FILL_KEY, FILL_PARENT, FILL_KEY_HASH> visited;
    // Both directions of a are marked so that the search does not come back through its own start.
    visited[{a.get_bits(), false}] = FILL_PARENT{};
    visited[{a.get_bits(), true}] = FILL_PARENT{};
    std::vector<std::pair<RNL_NODE, bool>> frontier{{a, backward}}, next, turns;
    bool first_of_round = true;
    bool found = false;
    std::pair<RNL_NODE, bool> at;
    while (!found) {
        next.clear();
        for (const auto &[node, dir] : frontier) {
            if (node == b) {
                found = true;
                at = {node, dir};
                break;
            }
            const bool keeper = is_keeper_site(node);
            // Within a run of one direction a keeper ends the way. It is expanded only when it
            // begins a round, as the start node or as a turning point.
            if (!(keeper && !first_of_round)) {
                auto visit = [&](RNL_EDGE e) {
                    if (skip_search_edge(e))
                        return;
                    const RNL_NODE w = dir ? v.get_src_node(e) : v.get_dst_node(e);
                    if (w.is_null())
                        return;
                    const FILL_KEY k{w.get_bits(), dir};
                    if (!visited.count(k)) {
                        visited[k] = FILL_PARENT{node, dir, dir};
                        next.emplace_back(w, dir);
                    }
                    if (is_keeper_site(w) || is_timing_node(w)) {
                        // The reversed state is recorded with the same parent now, because a later
                        // turn at w goes on from that state. Without it the walk back from b would
                        // find no parent link at the turning point.
                        const FILL_KEY ko{w.get_bits(), !dir};
                        if (!visited.count(ko))
                            visited[ko] = FILL_PARENT{node, dir, dir};
                    }
                };
                if (dir) {
                    for (RNL_EDGE e : v.fanin_edges(node))
                        visit(e);
                } else {
                    for (RNL_EDGE e : v.fanout_edges(node))
                        visit(e);
                }
            }
            if (allow_turns && (keeper || is_timing_node(node)))
                turns.emplace_back(node, !dir);
        }
        if (found)
            break;
        // Turns wait until the current direction is exhausted, so a connection with fewer turns is
        // found first.
        if (next.empty()) {
            if (turns.empty())
                return false;
            frontier.swap(turns);
            turns.clear();
            first_of_round = true;
        } else {
            frontier.swap(next);
            first_of_round = false;
        }
    }
    // Walk the parents back to a.
    RTM_NC_ENTRY_PATH reversed;
    FILL_KEY key{at.first.get_bits(), at.second};
    RNL_NODE node = at.first;
    while (true) {
        auto it = visited.find(key);
        if (it == visited.end()) {
            RTM_INTERNAL_WARNING("curr_key.first");
            break;
        }
        RTM_NC_PATH_ENTRY entry(node);
        if (node == a) {
            entry.m_is_bwd = backward;
            reversed.push_back(entry);
            break;
        }
        // An entry's direction is that of the step that reached it; the start has no such step and
        // gets the requested one. For a to K forward, then a turn and K to b backward, K is marked
        // forward and b backward.
        entry.m_is_bwd = it->second.step_backward;
        reversed.push_back(entry);
        if (reversed.size() > 999)
            RTM_INTERNAL_ERROR("Too many recursions.");
        if (it->second.parent.is_null()) {
            RTM_INTERNAL_WARNING("curr_key.first");
            break;
        }
        node = it->second.parent;
        key = {node.get_bits(), it->second.parent_backward};
    }
    path.assign(reversed.rbegin(), reversed.rend());
    return true;
}

// ---------------------------------------------------------------- extension to a register

void RTM_NC_ANALYZER::extend_helper(RNL_NODE start, RTM_NC_ENTRY_PATH &path, bool forward) const
{
    path.clear();
    if (start.is_null())
        return;
    const RTM_RNL_NETLIST &v = view();
    const RTM_HIPI_SLOT_MGR &mgr = slot_mgr();
    std::unordered_map<uintptr_t, RNL_NODE> parent;
    std::deque<RNL_NODE> queue{start};
    parent[start.get_bits()] = RNL_NODE();
    int64_t iterations = 0;
    while (!queue.empty()) {
        const RNL_NODE n = queue.front();
        queue.pop_front();
        if (++iterations > RTM_CFG::RTM_NC_ANALYZER_PATH_EXT_ITER_LIMIT) {
            rtm_dbg_print("Hit iteration limit in extend_helper for %s [%s]: iterations %d limit %d",
                          node_name(start).c_str(), forward ? "forward" : "backward", static_cast<int>(iterations),
                          static_cast<int>(RTM_CFG::RTM_NC_ANALYZER_PATH_EXT_ITER_LIMIT));
            return;
        }
        bool stop = false;
        if (has_register_kind_bits(n)) {
            stop = true;
            if (is_keeper_site(n)) {
                const RTM_HIPI_SLOT slot = RTM_HIPI_SLOT::make_keeper_slot(n, mgr);
                if (slot.get_type() == RTM_NODE_TYPE_FF) {
                    RTM_ASSERT(slot.is_rtm_invariant_oterm());
                    // Such a flip-flop does not end the extension; the search goes on through it
                    // to another register.
                    if (slot.is_ce_loop_or_qfbk_ff())
                        stop = false;
                }
            }
        }
        if (stop) {
            if (n == start)
                return;
            RTM_NC_ENTRY_PATH reversed;
            for (RNL_NODE x = n; !x.is_null(); x = parent[x.get_bits()])
                reversed.emplace_back(x);
            path.assign(reversed.rbegin(), reversed.rend());
            return;
        }
        auto take = [&](RNL_EDGE e) {
            // Only the marks on the edge are tested here, not the skip rules that skip_search_edge
            // applies to the other searches.
            if (e.is_cut() || e.is_scc())
                return;
            const RNL_NODE w = forward ? v.get_dst_node(e) : v.get_src_node(e);
            if (w.is_null() || parent.count(w.get_bits()))
                return;
            parent[w.get_bits()] = n;
            queue.push_back(w);
        };
        if (forward) {
            for (RNL_EDGE e : v.fanout_edges(n))
                take(e);
        } else {
            for (RNL_EDGE e : v.fanin_edges(n, n.own_fanin_kind()))
                take(e);
        }
    }
}

void RTM_NC_ANALYZER::extend_path_backward(RTM_NC_ENTRY_PATH &path) const
{
    if (path.empty() || !path.front().has_node())
        return;
    RTM_NC_ENTRY_PATH ext;
    extend_helper(path.front().m_rnl_node, ext, false);
    if (ext.size() < 2)
        return;
    // ext runs start ... found against the timing direction: the new head is found ... start.
    const bool on_bwd = path.back().is_on_bwd_path();
    RTM_NC_ENTRY_PATH head;
    // ext is read from its far end and its first element is left out, because that node is already
    // the front of path. An ext of S, g, R adds R, g in front of S.
    for (auto it = ext.rbegin(); it + 1 != ext.rend(); ++it) {
        RTM_NC_PATH_ENTRY e(it->m_rnl_node);
        e.m_is_on_bwd_path = on_bwd;
        e.m_is_extension = true;
        head.push_back(e);
    }
    // The node edge belongs to the end of the path, not to the node that used to be there, so it
    // moves to the new head. Start and end edges stay on their original registers.
    head.front().m_node_edge = path.front().m_node_edge;
    path.front().m_node_edge = nullptr;
    path.insert(path.begin(), head.begin(), head.end());
}

void RTM_NC_ANALYZER::extend_path_forward(RTM_NC_ENTRY_PATH &path) const
{
    if (path.empty() || !path.back().has_node())
        return;
    RTM_NC_ENTRY_PATH ext;
    extend_helper(path.back().m_rnl_node, ext, true);
    if (ext.size() < 2)
        return;
    const bool on_bwd = path.back().is_on_bwd_path();
    // Saved and cleared before entries are appended, since afterwards back() is a different entry.
    RBF_EDGE *node_edge = path.back().m_node_edge;
    path.back().m_node_edge = nullptr;
    for (size_t i = 1; i < ext.size(); ++i) {
        RTM_NC_PATH_ENTRY e(ext[i].m_rnl_node);
        e.m_is_on_bwd_path = on_bwd;
        e.m_is_extension = true;
        path.push_back(e);
    }
    path.back().m_node_edge = node_edge;
}

namespace {

// Narrower than "has a timing-database node": a node counts by its flag bits or, only with the
// configuration option on, because it has a clock.
bool entry_is_timing_node(const RTM_NC_PATH_ENTRY &e, const RTM_RNL_NETLIST &view)
{
    const TDB_NODE *t = view.get_tdb_node(e.m_rnl_node);
    if (t == nullptr)
        return false;
    if ((t->get_flags() & 0x1c000u) != 0)
        return true;
    return RTM_CFG::RTM_TREAT_ALL_CLOCK_SOURCES_AS_TIMING_NODES && STA_TDC_CLOCK_INTERFACE::has_a_clock(t);
}

} // namespace

void RTM_NC_ANALYZER::trim_path_start_to_timing_node(RTM_NC_ENTRY_PATH &path) const
{
    std::vector<size_t> timing;
    for (size_t i = 0; i < path.size(); ++i)
        if (entry_is_timing_node(path[i], view()))
            timing.push_back(i);
    // With fewer than two timing nodes there would be no stretch between timing nodes left to
    // report, so the path stays whole.
    if (timing.size() < 2 || timing.front() == 0)
        return;
    RBF_EDGE *node_edge = path.front().m_node_edge;
    // With timing nodes at indices 2 and 5 of eight entries, entries 0 and 1 go and six remain.
    // The node edge of the old front replaces that of the new one; start and end edges of the
    // erased entries go with them.
    path.erase(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(timing.front()));
    path.front().m_node_edge = node_edge;
}

void RTM_NC_ANALYZER::trim_path_end_to_timing_node(RTM_NC_ENTRY_PATH &path) const
{
    std::vector<size_t> timing;
    for (size_t i = 0; i < path.size(); ++i)
        if (entry_is_timing_node(path[i], view()))
            timing.push_back(i);
    if (timing.size() < 2 || timing.back() == path.size() - 1)
        return;
    RBF_EDGE *node_edge = path.back().m_node_edge;
    // Keeps everything up to and including the last timing node: with the last one at index 5 of
    // eight entries, six remain.
    path.resize(timing.back() + 1);
    path.back().m_node_edge = node_edge;
}

bool RTM_NC_ANALYZER::is_backward_exception(const RBF_EDGE *e) const
{
    if (e == nullptr || e->get_type() != RBF_EDGE::EXCEPTION)
        RTM_INTERNAL_ERROR("rbf_edge->get_type() == RBF_EDGE::EXCEPTION");
    // The direction is not stored in the edge itself but in a side table keyed by edge id. An
    // EXCEPTION edge without a record of the exception form is an internal error, as is a kind
    // other than 0 or 1.
    const RBF_EDGE_INFO_MAP *info = constraint_graph().get_edge_info();
    const RBF_EDGE_INFO *record = nullptr;
    if (info != nullptr) {
        auto it = info->find(static_cast<uint32_t>(e->get_id()));
        if (it != info->end())
            record = &it->second;
    }
    if (record == nullptr || record->which() != 1)
        RTM_INTERNAL_ERROR("rbf_edge_info->is_exception()");
    switch (record->get_exception_kind()) {
    case 0:
        return false;
    case 1:
        return true;
    default:
        RTM_INTERNAL_ERROR("unsupported exception edge type");
    }
}
