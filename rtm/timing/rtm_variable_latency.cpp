// Variable-latency analysis: extended and plain cuts, dead ends, latency-insensitive false paths;
// the sets and their queries.
#include "timing/rtm_variable_latency.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/support/gen/gen_profiler.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/sta/sta_slack_calculator.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "device/rtm_corner_mgr.h"
#include "core/rtm_dbg.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "core/rtm_hold.h"
#include "netlist/rtm_misc.h"
#include "restrictions/rtm_skip.h"
#include "netlist/rtm_tdb_node_tests.h"

namespace {

// Finds the nodes beside edges that the skip rules flag as variable latency and keeps the result
// as sets of view node and edge ids for later lookups. The constructor does the analysis in one of
// two ways. The extended way drops edges that lead to no live endpoint, then tries to move each
// remaining mark along a chain of single-edge nodes to a slot node further out; parallel loops
// write byte marks that a last serial phase copies into the sets. The plain way records anchors of
// sites with one side fully skipped. Lookups translate host nodes and edges to view ids first.
bool vlat_verbose() { return RTM_CFG::RTM_VARIABLE_LATENCY_VERBOSE; }
bool vlat_extra_verbose() { return RTM_CFG::RTM_VARIABLE_LATENCY_EXTRA_VERBOSE; }
char vlat_yn(bool b) { return b ? 'Y' : 'N'; }
const char *dir_word(int dir) { return dir == RTM_VARIABLE_LATENCY::DIR_FORWARD ? "forward" : "backward"; }
// Serves two needs: find_slot counts the edges behind a node with it, and the latency-insensitive
// check turns round with it to collect the endpoints on the near side of the start node.
int opposite(int dir)
{
    return dir == RTM_VARIABLE_LATENCY::DIR_FORWARD ? RTM_VARIABLE_LATENCY::DIR_BACKWARD
                                                    : RTM_VARIABLE_LATENCY::DIR_FORWARD;
}

// Register-kind bits of a host timing node (port, register, latch).
constexpr uint32_t REGISTER_KIND_BITS = 0x1c000;

// One byte per id, written with 1 from parallel loops.
class MARKS
{
public:
    // With n of 0 no array is allocated, so neither get nor set may be called then. Indices are
    // not checked here; callers compare an id with the size they passed in before they set a mark
    // that came from a walk.
    explicit MARKS(size_t n) : m_bytes(n ? new std::atomic<uint8_t>[n] : nullptr), m_size(n)
    {
        // The zeroes are stored one by one because a plain array new does not give atomics a value
        // before C++20.
        for (size_t i = 0; i < n; ++i)
            m_bytes[i].store(0, std::memory_order_relaxed);
    }
    size_t size() const { return m_size; }
    // Several threads may mark the same id, and all of them store 1, so the order of the stores
    // does not matter. Relaxed order is enough because the marks of one parallel loop are read by
    // others only after parallel_for has returned, which waits for its iterations.
    void set(size_t i) { m_bytes[i].store(1, std::memory_order_relaxed); }
    bool get(size_t i) const { return m_bytes[i].load(std::memory_order_relaxed) != 0; }

private:
    std::unique_ptr<std::atomic<uint8_t>[]> m_bytes;
    size_t m_size;
};

void count_extension(uint32_t num_slots)
{
    // The index is capped at the last counter: 0 is a failed extension, 3 slots use entry 3, and
    // both 4 and 9 slots use entry 4.
    static const RTM_STAT_COUNTER by_count[] = {rtm_stat_vlat_cut_extended_0, rtm_stat_vlat_cut_extended_1,
                                                rtm_stat_vlat_cut_extended_2, rtm_stat_vlat_cut_extended_3,
                                                rtm_stat_vlat_cut_extended_4_or_more};
    rtm_stat_add(by_count[std::min<uint32_t>(num_slots, 4)]);
}

// Callback of the latency-insensitive checks on an edge. Edge mode: some path group through the
// edge is a latency-insensitive false path. Source mode: some group is one from the given source
// node and one of its clocks.
class LATENCY_INSENSITIVE_FALSE_PATH_EDGE_CALLBACK : public STA_SLACK_CALCULATOR_CALLBACK_BASE
{
public:
    // The clock set is held by pointer, so it must outlive the callback. Edge mode reads neither
    // the source id nor the clocks; a caller passes -1 and an empty set there.
    LATENCY_INSENSITIVE_FALSE_PATH_EDGE_CALLBACK(int src_node_id, const std::set<int> *clocks, bool edge_mode)
        : m_src_node_id(src_node_id), m_clocks(clocks), m_edge_mode(edge_mode)
    {
    }
    void on_slack(const STA_SLACK_CALCULATOR_HELPER &helper) override
    {
        // One matching path group is enough: once found is set, later slacks must not overwrite it
        // with false.
        if (m_found)
            return;
        m_found = m_edge_mode ? helper.is_latency_insensitive_false_path()
                              : helper.is_src_node_latency_insensitive_false_path(m_src_node_id, *m_clocks);
    }
    // Accepts whatever slack is offered, so that the decision is left to on_slack.
    bool accept_slack(const STA_SLACK_CALCULATOR_HELPER &) override { return true; }
    bool found() const { return m_found; }

private:
    int m_src_node_id;
    const std::set<int> *m_clocks;
    bool m_edge_mode;
    bool m_found = false;
};

// Collects the source clocks of the path groups through a node.
class LATENCY_INSENSITIVE_FALSE_PATH_NODE_CALLBACK : public STA_SLACK_CALCULATOR_CALLBACK_BASE
{
public:
    // The set belongs to the caller and is only added to; a clock seen in several path groups is
    // kept once.
    explicit LATENCY_INSENSITIVE_FALSE_PATH_NODE_CALLBACK(std::set<int> *clocks) : m_clocks(clocks) {}
    void on_slack(const STA_SLACK_CALCULATOR_HELPER &helper) override { m_clocks->insert(helper.get_src_clock_id()); }
    bool accept_slack(const STA_SLACK_CALCULATOR_HELPER &) override { return true; }

private:
    std::set<int> *m_clocks;
};

} // namespace

// Does no analysis, so the sets start empty. It does not demand a slot manager either, which is
// why the lookups further down test that pointer before they use it.
RTM_VARIABLE_LATENCY::RTM_VARIABLE_LATENCY(RTM_SKIP *skip, const RTM_HIPI_SLOT_MGR *hipi_slot_mgr,
                                           RTM_CORNER_MGR *corner_mgr, EMPTY_TAG)
    : m_skip(skip), m_hipi_slot_mgr(hipi_slot_mgr), m_corner_mgr(corner_mgr)
{
}

RTM_VARIABLE_LATENCY::RTM_VARIABLE_LATENCY(RTM_SKIP *skip, const RTM_HIPI_SLOT_MGR *hipi_slot_mgr,
                                           RTM_CORNER_MGR *corner_mgr)
    : m_skip(skip), m_hipi_slot_mgr(hipi_slot_mgr), m_corner_mgr(corner_mgr)
{
    GEN_PROFILER profiler("RTM", "rtm_variable_latency_constructor");
    RTM_ASSERT(m_hipi_slot_mgr != nullptr);
    // Without skip rules no edge can be classified; the sets stay empty and lookups in them find
    // nothing.
    if (!m_skip)
        return;
    if (RTM_CFG::RTM_VARIABLE_LATENCY_EXTENDED_CUT_TRANSFERS)
        initialize_extended_cut_transfer();
    else
        initialize_cut_transfer();
}

const RTM_RNL_NETLIST &RTM_VARIABLE_LATENCY::view() const
{
    // Meant for the analysis, which needs both a slot manager and a view. The lookups fetch the
    // view themselves, since they accept that either is absent.
    const RTM_RNL_NETLIST *v = m_hipi_slot_mgr->get_rnl_netlist();
    RTM_CHECK_TEXT(v != nullptr, "m_hipi_slot_mgr->get_rnl_netlist() != nullptr");
    return *v;
}

// ---------------------------------------------------------------- edge tests

bool RTM_VARIABLE_LATENCY::is_skipped_vlat_edge(RNL_EDGE edge) const
{
    // The flag is read after the call that fills it, which the left-to-right order of &&
    // guarantees. An edge skipped for some other reason gives false.
    bool vlat = false;
    return m_skip->skip_rnl_edge(edge, true, true, false, false, &vlat) && vlat;
}

RTM_VARIABLE_LATENCY::EDGE_CLASS RTM_VARIABLE_LATENCY::classify_vlat_edges(RNL_NODE node) const
{
    // Sorts the edges on both sides into not skipped and skipped for variable latency. An edge
    // skipped for another reason sets no flag: a node with one ordinary fan-in, one fan-in skipped
    // for another reason and one variable-latency fan-out gets non_skip_in and vlat_out alone.
    EDGE_CLASS c;
    const RTM_RNL_NETLIST &v = view();
    for (RNL_EDGE e : v.fanin_edges(node)) {
        bool vlat = false;
        if (!m_skip->skip_rnl_edge(e, true, true, false, false, &vlat))
            c.non_skip_in = true;
        else if (vlat)
            c.vlat_in = true;
    }
    for (RNL_EDGE e : v.fanout_edges(node)) {
        bool vlat = false;
        if (!m_skip->skip_rnl_edge(e, true, true, false, false, &vlat))
            c.non_skip_out = true;
        else if (vlat)
            c.vlat_out = true;
    }
    return c;
}

namespace {

// The edges of a node in a direction, as a list (fan-ins of registers and latches: synch only).
std::vector<RNL_EDGE> edges_of(const RTM_RNL_NETLIST &v, RNL_NODE n, int dir)
{
    // A list of its own lets callers walk both directions with the same loop and take the number
    // of edges, which find_slot needs.
    std::vector<RNL_EDGE> out;
    if (dir == RTM_VARIABLE_LATENCY::DIR_FORWARD) {
        for (RNL_EDGE e : v.fanout_edges(n))
            out.push_back(e);
    } else {
        for (RNL_EDGE e : v.fanin_edges(n))
            out.push_back(e);
    }
    return out;
}

RNL_NODE far_end(const RTM_RNL_NETLIST &v, RNL_EDGE e, int dir)
{
    // The end away from the walk's origin: the destination going forward, the source going
    // backward. Callers must expect a null node.
    RNL_NODE n = dir == RTM_VARIABLE_LATENCY::DIR_FORWARD ? v.get_dst_node(e) : v.get_src_node(e);
    return n.is_null() ? RNL_NODE() : n;
}

// A summable delay: the no-value and unbounded markers count as no delay.
int64_t summable(int32_t d) { return d == static_cast<int32_t>(0x80000001u) || d == 0x7fffffff ? 0 : d; }

// Maximum delay of either transition of a view edge in the current corner.
int64_t edge_delay(const RTM_RNL_NETLIST &v, RNL_EDGE e)
{
    // A host edge behind the view edge takes precedence. Otherwise an engine edge is looked up in
    // the default corner, or corner 0 without a corner manager, and an edge that is neither counts
    // as 0.
    if (const TDB_EDGE *t = v.get_tdb_edge(e))
        return summable(t->get_delay(TDB_MAX, TDB_DELAY_EDGE_BOTH));
    const RTM_NETLIST *nl = v.get_rtm_netlist();
    if (!nl || !e.is_rtm())
        return 0;
    const RTM_CORNER_MGR *cm = nl->get_rtm_corner_mgr();
    const int corner = cm ? static_cast<int>(cm->get_default_index()) : 0;
    return summable(nl->get_edge_delay(e.rtm(), 0, 2, corner));
}

// The host timing node of a view node; an engine node only when it mirrors one.
TDB_NODE *host_node(RNL_NODE n)
{
    if (n.is_null())
        return nullptr;
    // An engine node that mirrors no host node yields null, and the dead-end walks then pass
    // through it instead of treating it as an endpoint.
    if (n.is_rtm())
        return n.rtm()->is_mirror() ? n.rtm()->get_tdb_node() : nullptr;
    return n.tdb();
}

// Filter for the edges a dead-end walk takes beyond its first one; cut and scc edges end that
// branch.
bool followable(RNL_EDGE e) { return !e.is_null() && !e.is_cut() && !e.is_scc(); }

} // namespace

// ---------------------------------------------------------------- extended cut

void RTM_VARIABLE_LATENCY::initialize_extended_cut_transfer()
{
    // The phases depend on their order: marks are created and the sets emptied, the main loop
    // classifies and extends, the degenerate pass looks at nodes the main loop left without a
    // mark, and the sets are filled last.
    GEN_PROFILER profiler("RTM", "initialize_extended_cut_transfer");
    const RTM_RNL_NETLIST &v = view();
    // Negative counts are raised to 0 before the cast, which would otherwise turn them into huge
    // sizes.
    const size_t num_nodes = static_cast<size_t>(std::max(v.get_node_count(), 0));
    const size_t num_edges = static_cast<size_t>(std::max(v.get_edge_count(), 0));
    // The parallel loops write here and not into the member sets, so those sets do not change
    // while find_slot reads them from several threads.
    std::unique_ptr<MARKS> edge_marks, in_marks, out_marks, traversed_marks;
    {
        GEN_PROFILER phase("RTM", "Init");
        edge_marks = std::make_unique<MARKS>(num_edges);
        in_marks = std::make_unique<MARKS>(num_nodes);
        out_marks = std::make_unique<MARKS>(num_nodes);
        traversed_marks = std::make_unique<MARKS>(num_nodes);
        // Must happen before the main loop, since find_slot consults the in and out sets; entries
        // from before would stop or fail its searches.
        m_skipped_edges.clear();
        m_vlat_in_nodes.clear();
        m_vlat_out_nodes.clear();
        m_traversed_nodes.clear();
    }
    {
        GEN_PROFILER phase("RTM", "First loop");
        // One calculator serves the whole loop. Its analysis types are set before the loop starts,
        // and the bodies get it through a const pointer.
        std::unique_ptr<STA_SLACK_CALCULATOR> calc(sta_get_db_mgr()->new_slack_calculator());
        if (m_corner_mgr)
            calc->set_analysis_types(STA_DO_LONG_PATH_ANALYSIS, m_corner_mgr->get_models(1));
        else
            calc->set_analysis_types(STA_DO_LONG_PATH_ANALYSIS, sta_get_current_tdb_corner());
        const STA_SLACK_CALCULATOR *slack_calc = calc.get();
        auto body = [&](size_t id) {
            RNL_NODE n = v.get_node(static_cast<int>(id));
            if (n.is_null())
                return;
            EDGE_CLASS c = classify_vlat_edges(n);
            // Work is needed where ordinary and variable-latency edges meet at one node. A node
            // with edges of just one of these kinds is left for the degenerate pass or needs no
            // mark.
            if (!((c.non_skip_in || c.non_skip_out) && (c.vlat_in || c.vlat_out)))
                return;
            // Names are built for the log alone, as making a string for every node would be wasted
            // otherwise.
            const std::string name = vlat_verbose() ? rnl_node_name(n, v) : std::string();
            if (vlat_verbose())
                rtm_dbg_print("vlat_extended_cut: considering %d:%s: non_skip_in %c non_skip_out %c vlat_in %c "
                              "vlat_out %c",
                              n.get_id(), name.c_str(), vlat_yn(c.non_skip_in), vlat_yn(c.non_skip_out), vlat_yn(c.vlat_in),
                              vlat_yn(c.vlat_out));
            // Collects dead-end edge ids of both directions for this node; the slot searches below
            // leave these edges out.
            ZTL_HASH_SET_LITE<uint32_t> deadends;
            bool vlat_in = c.vlat_in, vlat_out = c.vlat_out;
            if (RTM_CFG::RTM_SKIP_CONSTANT_EDGES_FOR_VLAT_TRAVERSAL) {
                if (vlat_in) {
                    bool all = true, hit = false;
                    vlat_find_deadend_edges(n, DIR_BACKWARD, deadends, all, hit, slack_calc);
                    // A side whose variable-latency edges are all dead ends needs no cut, so its
                    // flag is dropped. If one of three fan-in edges is live, the flag stays, and
                    // the other two are still recorded as dead ends.
                    if (all && (!hit || RTM_CFG::RTM_ALLOW_DEADEND_THROUGH_NON_RETIMABLE_NODES))
                        vlat_in = false;
                }
                if (vlat_out) {
                    bool all = true, hit = false;
                    vlat_find_deadend_edges(n, DIR_FORWARD, deadends, all, hit, slack_calc);
                    if (all && (!hit || RTM_CFG::RTM_ALLOW_DEADEND_THROUGH_NON_RETIMABLE_NODES))
                        vlat_out = false;
                }
            }
            std::vector<RNL_NODE> in_slots, out_slots, traversed;
            std::vector<uint32_t> in_nums, out_nums;
            bool ok = true;
            if (vlat_in)
                ok = find_extended_slots(n, DIR_BACKWARD, in_slots, in_nums, traversed, deadends);
            // The two sides succeed or fail together: once the backward search has failed, the
            // forward one is not tried, because the node itself will be marked on both flagged
            // sides anyway.
            if (vlat_out && (!vlat_in || ok))
                ok = find_extended_slots(n, DIR_FORWARD, out_slots, out_nums, traversed, deadends);
            // Dead-end edges are recorded whatever the slot searches returned, including when some
            // edges of the same side are live.
            for (uint32_t edge_id : deadends) {
                RTM_CHECK_TEXT(edge_id < num_edges, "edge_id < num_edges");
                edge_marks->set(edge_id);
            }
            if (!vlat_in && !vlat_out) {
                if (vlat_verbose())
                    rtm_dbg_print("All vlats for %d:%s were deadends", n.get_id(), name.c_str());
            } else if (ok) {
                RTM_CHECK_TEXT(!in_slots.empty() || !out_slots.empty(),
                               "!input_rnl_slots.empty() || !output_rnl_slots.empty()");
                RTM_CHECK_TEXT(in_slots.size() == in_nums.size(), "input_rnl_slots.size() == input_num_slots.size()");
                RTM_CHECK_TEXT(out_slots.size() == out_nums.size(),
                               "output_rnl_slots.size() == output_num_slots.size()");
                if (vlat_verbose())
                    rtm_dbg_print("vlat_extended_cut: Found extended slots for %d:%s", n.get_id(), name.c_str());
                // Marks the slot nodes found further out in place of the node the search began at,
                // and counts how far each mark was moved. Two searches may mark the same id
                // without harm, since a mark is never reset.
                auto mark_slots = [&](const std::vector<RNL_NODE> &slots, const std::vector<uint32_t> &nums,
                                      MARKS &marks, const char *what) {
                    for (size_t j = 0; j < slots.size(); ++j) {
                        const size_t node_id = static_cast<size_t>(slots[j].get_id());
                        RTM_CHECK_TEXT(node_id < num_nodes, "node_id < num_nodes");
                        marks.set(node_id);
                        if (vlat_verbose())
                            rtm_dbg_print("    %s: %d:%s [SLOT# %u]", what, slots[j].get_id(),
                                          rnl_node_name(slots[j], v).c_str(), nums[j]);
                        count_extension(nums[j]);
                    }
                };
                mark_slots(in_slots, in_nums, *in_marks, "vlat_in");
                mark_slots(out_slots, out_nums, *out_marks, "vlat_out");
                // Used only when both searches succeeded. The list includes the start node, so the
                // degenerate pass will not mark it again.
                for (RNL_NODE t : traversed) {
                    const size_t node_id = static_cast<size_t>(t.get_id());
                    RTM_CHECK_TEXT(node_id < num_nodes, "node_id < num_nodes");
                    traversed_marks->set(node_id);
                    if (vlat_verbose())
                        rtm_dbg_print("    traversed: %d:%s", t.get_id(), rnl_node_name(t, v).c_str());
                }
            } else {
                if (vlat_verbose())
                    rtm_dbg_print("vlat_extended_cut: didn't find extended slot for %d:%s [SLOT# 0]", n.get_id(),
                                  name.c_str());
                // Any slots and traversed nodes gathered by a half-successful attempt are dropped
                // here, and the cut stays on the node itself, counted as an extension by 0 slots.
                count_extension(0);
                if (vlat_in) {
                    in_marks->set(id);
                    if (vlat_verbose())
                        rtm_dbg_print("    vlat_in: %d:%s", n.get_id(), name.c_str());
                }
                if (vlat_out) {
                    out_marks->set(id);
                    if (vlat_verbose())
                        rtm_dbg_print("    vlat_out: %d:%s", n.get_id(), name.c_str());
                }
            }
        };
        // Iterations share nothing but the marks, which are written and not read here, so the
        // outcome does not depend on how the range is split among threads.
        tbb::parallel_for(
            tbb::blocked_range<size_t>(0, num_nodes, 1),
            [&](const tbb::blocked_range<size_t> &r) {
                for (size_t id = r.begin(); id != r.end(); ++id)
                    body(id);
            },
            tbb::auto_partitioner());
    }
    {
        GEN_PROFILER phase("RTM", "Degenerate cases");
        tbb::parallel_for(
            tbb::blocked_range<size_t>(0, num_nodes, 1),
            [&](const tbb::blocked_range<size_t> &r) {
                for (size_t id = r.begin(); id != r.end(); ++id) {
                    RNL_NODE n = v.get_node(static_cast<int>(id));
                    if (n.is_null())
                        continue;
                    RTM_CHECK_TEXT(id < num_nodes, "debug_id < num_nodes");
                    EDGE_CLASS c = classify_vlat_edges(n);
                    // Picks a node that has variable-latency edges on a side with no ordinary edge
                    // at all. An example is a node in the middle of a chain where both its edges
                    // are variable latency, which the main loop passes over.
                    if (!((c.vlat_in && !c.non_skip_in) || (c.vlat_out && !c.non_skip_out)))
                        continue;
                    // A node already used as a slot or passed by a successful search is covered by
                    // the cut of that search. The test reads marks of this id alone and the pass
                    // writes that id alone, so iterations do not affect one another.
                    if (in_marks->get(id) || out_marks->get(id) || traversed_marks->get(id))
                        continue;
                    const std::string name = vlat_verbose() ? rnl_node_name(n, v) : std::string();
                    if (vlat_verbose())
                        rtm_dbg_print("vlat_extended_cut: hit degenerate case");
                    // Both sides are marked by their own flag, even if only one of them met the
                    // condition above.
                    if (c.vlat_in) {
                        in_marks->set(id);
                        if (vlat_verbose())
                            rtm_dbg_print("    vlat_in: %d:%s", n.get_id(), name.c_str());
                    }
                    if (c.vlat_out) {
                        out_marks->set(id);
                        if (vlat_verbose())
                            rtm_dbg_print("    vlat_out: %d:%s", n.get_id(), name.c_str());
                    }
                }
            },
            tbb::auto_partitioner());
    }
    {
        GEN_PROFILER phase("RTM", "Add to hash");
        // Runs on one thread and in ascending id order, so what goes into the sets, and in which
        // order, is the same for any scheduling of the parallel loops.
        for (size_t i = 0; i < num_edges; ++i)
            if (edge_marks->get(i))
                m_skipped_edges.insert(static_cast<uint32_t>(i));
        for (size_t i = 0; i < num_nodes; ++i) {
            if (in_marks->get(i))
                m_vlat_in_nodes.insert(static_cast<uint32_t>(i));
            if (out_marks->get(i))
                m_vlat_out_nodes.insert(static_cast<uint32_t>(i));
            if (traversed_marks->get(i))
                m_traversed_nodes.insert(static_cast<uint32_t>(i));
        }
    }
    rtm_dbg_print("vlat total: tdb_nodes=%llu, vlat_edges=%llu, in=%llu, out=%llu, traversed=%llu",
                  static_cast<unsigned long long>(num_nodes), static_cast<unsigned long long>(m_skipped_edges.size()),
                  static_cast<unsigned long long>(m_vlat_in_nodes.size()),
                  static_cast<unsigned long long>(m_vlat_out_nodes.size()),
                  static_cast<unsigned long long>(m_traversed_nodes.size()));
    if (vlat_verbose())
        dump_sets();
}

void RTM_VARIABLE_LATENCY::dump_sets() const
{
    const RTM_RNL_NETLIST &v = view();
    // The sets hold bare ids, so each one is looked up in the view again; an id without a node is
    // reported and the dump goes on.
    auto dump_nodes = [&](const char *title, const ZTL_HASH_SET_LITE<uint32_t> &set) {
        rtm_dbg_print("%s", title);
        for (uint32_t id : set) {
            RNL_NODE n = v.get_node(static_cast<int>(id));
            if (n.is_null())
                rtm_dbg_print("    ERROR: couldn't find node %d", static_cast<int>(id));
            else
                rtm_dbg_print("    %d:%s", static_cast<int>(id), rnl_node_name(n, v).c_str());
        }
    };
    dump_nodes("vlat_extended_cut: VLAT_IN:", m_vlat_in_nodes);
    dump_nodes("vlat_extended_cut: VLAT_OUT:", m_vlat_out_nodes);
    rtm_dbg_print("vlat_extended_cut: skipped edges:");
    for (uint32_t id : m_skipped_edges) {
        RNL_EDGE e = v.get_edge(static_cast<int>(id));
        if (e.is_null())
            rtm_dbg_print("    ERROR: couldn't find edge %d", static_cast<int>(id));
        else
            rtm_dbg_print("    %d: %s", static_cast<int>(id), rnl_edge_text(e, v).c_str());
    }
    dump_nodes("vlat_extended_cut: traversed nodes:", m_traversed_nodes);
}

// Needs a slot for every live variable-latency edge on the side: the first edge without one makes
// the whole search fail. The lists may then hold partial results, which the caller must ignore. On
// success slots and slot_nums have equal length and match by index.
bool RTM_VARIABLE_LATENCY::find_extended_slots(RNL_NODE node, int dir, std::vector<RNL_NODE> &slots,
                                               std::vector<uint32_t> &slot_nums, std::vector<RNL_NODE> &traversed,
                                               const ZTL_HASH_SET_LITE<uint32_t> &deadends) const
{
    const RTM_RNL_NETLIST &v = view();
    const char *word = dir_word(dir);
    if (vlat_extra_verbose())
        rtm_dbg_print("vlat_extended_cut: node %d:%s %s", node.get_id(), rnl_node_name(node, v).c_str(), word);
    // The start node belongs to the traversed nodes too, because its mark moves away from it.
    traversed.push_back(node);
    bool found = false;
    for (RNL_EDGE e : edges_of(v, node, dir)) {
        if (!is_skipped_vlat_edge(e) || deadends.contains(static_cast<uint32_t>(e.get_id())))
            continue;
        RNL_NODE f = far_end(v, e, dir);
        if (f.is_null()) {
            if (vlat_verbose())
                rtm_dbg_print("vlat_extended_cut: Can't handle: no %s node for edge %d for node %s",
                              dir == DIR_FORWARD ? "destination" : "source", e.get_id(),
                              rnl_node_name(node, v).c_str());
            return false;
        }
        // The number of slot nodes to move past. If the synchronizer option applies, the backward
        // number is 0, so find_slot returns null at once, the search fails, and a node with a live
        // fan-in edge of this kind keeps its marks.
        int64_t n_slots = RTM_CFG::RTM_VARIABLE_LATENCY_EXTENDED_CUT_NUM_SLOTS;
        if (RTM_CFG::RTM_NO_HIPI_IN_SYNCHRONIZER_REGION &&
            !RTM_CFG::RTM_IGNORE_NO_HIPI_IN_SYNCHRONIZER_REGION_FOR_EXTENDED_VLAT)
            n_slots = dir == DIR_BACKWARD ? 0 : static_cast<int64_t>(RTM_CFG::RTM_VARIABLE_LATENCY_EXTENDED_CUT_NO_VLAT_IN_NUM_SLOTS);
        uint32_t slot_num = 0;
        // A negative setting is raised to 0 rather than wrapping to a huge unsigned count. The
        // delay starts at 0 at the far node, so the delay of the edge leading to it is not charged
        // against the limit.
        RNL_NODE s = find_slot(f, dir, static_cast<uint32_t>(std::max<int64_t>(n_slots, 0)), slot_num, 0, traversed);
        if (s.is_null()) {
            if (vlat_verbose())
                rtm_dbg_print("vlat_extended_cut: Can't handle: no slot found for %s edge %s", word,
                              rnl_edge_text(e, v).c_str());
            return false;
        }
        if (vlat_verbose())
            rtm_dbg_print("vlat_extended_cut: slot for %s vlat edge %s on slot %d:%s [SLOT# %u]", word,
                          rnl_edge_text(e, v).c_str(), s.get_id(), rnl_node_name(s, v).c_str(), slot_num);
        slots.push_back(s);
        slot_nums.push_back(slot_num);
        found = true;
    }
    // False also when no edge was left to search, so the caller never sees success with an empty
    // list of slots.
    return found;
}

// Follows a chain outward and returns the num_slots-th slot node, or the last one met if the chain
// ends sooner, or null if there was none. For example, asked for 2 on a chain of an unknown-type
// node, an ITERM node A and a node of an unsupported type, it passes the first, counts A, gets
// null from the third and returns A with slot_num 1.
RNL_NODE RTM_VARIABLE_LATENCY::find_slot(RNL_NODE node, int dir, uint32_t num_slots, uint32_t &slot_num,
                                         int64_t delay, std::vector<RNL_NODE> &traversed) const
{
    if (num_slots == 0)
        return {};
    const RTM_RNL_NETLIST &v = view();
    const char *word = dir_word(dir);
    // Exactly one edge on each side is required. With a branch or a merge, a mark moved past the
    // node would also affect paths that do not run through the edge the search started from.
    const std::vector<RNL_EDGE> ahead = edges_of(v, node, dir);
    const size_t behind = edges_of(v, node, opposite(dir)).size();
    if (ahead.size() != 1) {
        if (vlat_verbose())
            rtm_dbg_print("vlat::find_slot: node %d:%s has %s edge count != 1 (%lu) on %s search", node.get_id(),
                          rnl_node_name(node, v).c_str(), word, static_cast<unsigned long>(ahead.size()), word);
        return {};
    }
    if (behind != 1) {
        if (vlat_verbose())
            rtm_dbg_print("vlat::find_slot: node %d:%s has %s edge count != 1 (%lu) on %s search", node.get_id(),
                          rnl_node_name(node, v).c_str(), dir_word(opposite(dir)), static_cast<unsigned long>(behind),
                          word);
        return {};
    }
    // An ordinary edge here means that paths outside the variable-latency region use this node, so
    // the mark must not move onto it or past it.
    const EDGE_CLASS c = classify_vlat_edges(node);
    if (c.non_skip_in || c.non_skip_out) {
        if (vlat_verbose())
            rtm_dbg_print("vlat::find_slot: hit node with non-skipped edges %d:%s", node.get_id(),
                          rnl_node_name(node, v).c_str());
        return {};
    }
    const uint32_t id = static_cast<uint32_t>(node.get_id());
    // The same-direction set and the opposite one are told apart because a hit in the first is
    // treated as an internal error, whereas a hit in the second just ends the search and is
    // counted.
    const ZTL_HASH_SET_LITE<uint32_t> &same = dir == DIR_BACKWARD ? m_vlat_in_nodes : m_vlat_out_nodes;
    const ZTL_HASH_SET_LITE<uint32_t> &other = dir == DIR_BACKWARD ? m_vlat_out_nodes : m_vlat_in_nodes;
    if (!same.empty() && same.contains(id))
        RTM_INTERNAL_ERROR("vlat::find_slot: hit node already being used as extended vlat in same direction %d:%s",
                           node.get_id(), rnl_node_name(node, v).c_str());
    if (!other.empty() && other.contains(id)) {
        if (vlat_verbose())
            rtm_dbg_print("find_slot: hit node already being used as extended vlat %d:%s", node.get_id(),
                          rnl_node_name(node, v).c_str());
        rtm_stat_add(rtm_stat_vlat_cut_extended_already_used);
        return {};
    }
    RNL_NODE last;
    const uint8_t type = m_hipi_slot_mgr->get_node_type(node);
    // Of the node types, these two count as slots. A node of unknown type is passed without being
    // counted, and any other type ends the search.
    if (type == RTM_NODE_TYPE_ITERM || type == RTM_NODE_TYPE_RE) {
        RTM_CHECK_TEXT(num_slots > 0, "num_slots_to_find > 0");
        // Raised only where this call is certain to return a node, either this one, a later one or
        // the fallback. A null result therefore leaves the count unchanged, and it always matches
        // the slot returned.
        ++slot_num;
        if (num_slots == 1) {
            if (vlat_verbose())
                rtm_dbg_print("find_slot: Found node %d:%s", node.get_id(), rnl_node_name(node, v).c_str());
            return node;
        }
        // Kept as the answer in case the rest of the chain yields nothing.
        last = node;
        --num_slots;
        if (vlat_verbose())
            rtm_dbg_print("find_slot: Found node %d:%s; looking for %u more", node.get_id(),
                          rnl_node_name(node, v).c_str(), num_slots);
    } else if (type != RTM_NODE_TYPE_UNKNOWN) {
        if (vlat_verbose())
            rtm_dbg_print("find_slot: hit unsupported hipi type (%s) for fixup on node %d:%s", RTM_NODE_TYPE_name(type),
                          node.get_id(), rnl_node_name(node, v).c_str());
        // Null refers to this node alone: a call further back that has already counted a slot
        // still returns its own.
        return {};
    }
    // Reached by nodes the search goes beyond; the slot that completes the count has already been
    // returned and is not added.
    traversed.push_back(node);
    for (RNL_EDGE e : ahead) {
        bool vlat = false;
        if (!m_skip->skip_rnl_edge(e, true, true, false, false, &vlat)) {
            if (vlat_verbose())
                rtm_dbg_print("vlat::find_slot: hit edge that is not skippable: %s", rnl_edge_text(e, v).c_str());
            break;
        }
        if (!vlat)
            continue;
        // The sum runs over the chain so far, and reaching the limit exactly is allowed: with a
        // limit of 700, edges of 300 and 400 pass, and a further edge of 1 ends the search.
        const int64_t total = delay + edge_delay(v, e);
        if (total > RTM_CFG::RTM_VARIABLE_LATENCY_EXTENDED_CUT_TOTAL_DELAY)
            continue;
        RNL_NODE f = far_end(v, e, dir);
        if (f.is_null())
            continue;
        // The remaining count and the summed delay go down by value, while slot_num and traversed
        // are shared by the whole chain.
        RNL_NODE s = find_slot(f, dir, num_slots, slot_num, total, traversed);
        if (!s.is_null())
            return s;
    }
    if (vlat_verbose())
        rtm_dbg_print("find_slot: Didn't find any (more) useable edges for node %d:%s", node.get_id(),
                      rnl_node_name(node, v).c_str());
    // The fallback slot, or null if this node was not a slot.
    return last;
}

// ---------------------------------------------------------------- plain cut

void RTM_VARIABLE_LATENCY::initialize_cut_transfer()
{
    GEN_PROFILER profiler("RTM", "initialize_cut_transfer");
    const RTM_RNL_NETLIST &v = view();
    m_cut_nodes.clear();
    const int num_nodes = v.get_node_count();
    for (int id = 0; id < num_nodes; ++id) {
        RNL_NODE k = v.get_node(id);
        if (k.is_null() || m_hipi_slot_mgr->get_node_type(k) == RTM_NODE_TYPE_UNKNOWN)
            continue;
        // A side without edges keeps its true value, so a site with no fan-ins at all counts as
        // fully skipped there. The reason for a skip is not asked for, unlike in the extended
        // analysis.
        bool all_in = true, all_out = true;
        for (RNL_EDGE e : v.fanin_edges(k))
            if (!m_skip->skip_rnl_edge(e, true, true, false, false)) {
                all_in = false;
                break;
            }
        for (RNL_EDGE e : v.fanout_edges(k))
            if (!m_skip->skip_rnl_edge(e, true, true, false, false)) {
                all_out = false;
                break;
            }
        // One fully skipped side is enough to make the site a cut; an ordinary edge on both sides
        // rules it out.
        if (!all_in && !all_out)
            continue;
        // The set is keyed by the anchor and not by the site, which is the same mapping anchor_of
        // applies. The anchor must lead back to a site of known type, or the check below stops the
        // run.
        RNL_NODE anchor = m_hipi_slot_mgr->get_anchor_of_keeper_site(k);
        RTM_CHECK_TEXT(!anchor.is_null(), "anchor");
        RNL_NODE site = m_hipi_slot_mgr->get_keeper_site_of_anchor(anchor);
        RTM_CHECK_TEXT(!site.is_null() && m_hipi_slot_mgr->get_node_type(site) != RTM_NODE_TYPE_UNKNOWN,
                       "is_node_anchor_site(anchor)");
        m_cut_nodes.insert(static_cast<uint32_t>(anchor.get_id()));
        if (vlat_verbose())
            rtm_dbg_print("Identified reg %s as vlat cut node", rnl_node_name(k, v).c_str());
    }
}

// ---------------------------------------------------------------- dead ends

void RTM_VARIABLE_LATENCY::vlat_find_deadend_edges(RNL_NODE node, int dir, ZTL_HASH_SET_LITE<uint32_t> &deadends,
                                                   bool &all_deadend, bool &hit_non_retimable,
                                                   const STA_SLACK_CALCULATOR *calc) const
{
    const RTM_RNL_NETLIST &v = view();
    if (vlat_extra_verbose())
        rtm_dbg_print("vlat_find_deadend_edges: node %d:%s %s", node.get_id(), rnl_node_name(node, v).c_str(),
                      dir_word(dir));
    // Starts as true and falls with the first live edge, so it is also true for a side with no
    // variable-latency edge; the caller asks only about sides that have one. The hit flag, in
    // contrast, is only ever raised, so the caller must clear it first.
    all_deadend = true;
    std::vector<VLAT_SRC_CLOCKS> src_vec;
    std::vector<const TDB_EDGE *> dst_vec;
    bool prepared = false;
    for (RNL_EDGE e : edges_of(v, node, dir)) {
        if (!is_skipped_vlat_edge(e))
            continue;
        bool li = false;
        if (RTM_CFG::RTM_SUPPORT_LATENCY_INSENSITIVE_FALSE_PATH && calc) {
            const TDB_EDGE *t = v.get_tdb_edge(e);
            if (!t) {
                // Without a host edge there are no slacks to ask about, so the edge is taken as a
                // candidate and the check at the endpoints decides.
                li = true;
            } else {
                const std::set<int> none;
                LATENCY_INSENSITIVE_FALSE_PATH_EDGE_CALLBACK cb(-1, &none, true);
                calc->iterate_over_edge_slacks(cb, t);
                li = cb.found();
            }
        }
        // The endpoints on the near side belong to the node and not to one edge, so they are
        // collected once, and only if some edge turns out to need them.
        if (li && !prepared) {
            prepare_latency_insensitive_check(node, e, dir, src_vec, dst_vec, calc);
            prepared = true;
        }
        // Must be new for each edge. A walk that finds a live endpoint leaves the nodes on its way
        // marked, and a second edge leading into them would stop there and be taken for a dead
        // end.
        ZTL_HASH_SET_LITE<uint32_t> visited;
        bool hit = false;
        const bool live = find_deadend(e, dir, hit, visited, li, src_vec, dst_vec, calc);
        // Passing a non-retimable atom spoils a dead end unless the option allows it. With the
        // option off, an edge that reaches no live endpoint but passes such an atom is still
        // counted as live.
        if (live || (hit && !RTM_CFG::RTM_ALLOW_DEADEND_THROUGH_NON_RETIMABLE_NODES))
            all_deadend = false;
        else
            deadends.insert(static_cast<uint32_t>(e.get_id()));
        hit_non_retimable = hit_non_retimable || hit;
    }
}

// Returns true if the edge leads to a live endpoint, that is a timing node not excused as a
// latency-insensitive false path, and stops at the first one. A missing far node, or a region that
// ends without such an endpoint, gives false. The hit flag is reported separately and does not end
// the walk.
bool RTM_VARIABLE_LATENCY::find_deadend(RNL_EDGE edge, int dir, bool &hit, ZTL_HASH_SET_LITE<uint32_t> &visited,
                                        bool li, std::vector<VLAT_SRC_CLOCKS> &src_vec,
                                        std::vector<const TDB_EDGE *> &dst_vec,
                                        const STA_SLACK_CALCULATOR *calc) const
{
    const RTM_RNL_NETLIST &v = view();
    RNL_NODE k = far_end(v, edge, dir);
    if (k.is_null())
        return false;
    if (vlat_extra_verbose())
        rtm_dbg_print("find deadend: rnl_node: %s, rnl_edge: %s -> %s", rnl_node_name(k, v).c_str(),
                      rnl_node_name(v.get_src_node(edge), v).c_str(), rnl_node_name(v.get_dst_node(edge), v).c_str());
    if (const CDB_ATOM_NODE *atom = atom_of_rnl_node(k, v); atom && !rtm_atom_is_reg_or_block(atom)) {
        if (vlat_extra_verbose()) {
            const HDB_INSTANCE_NAME *iname = atom->get_instance_name();
            rtm_dbg_print("find deadend: hit non-retimable atom %s",
                          iname ? iname->get_string_hpath().c_str() : "<unnamed>");
        }
        hit = true;
    }
    RTM_CHECK_TEXT(RTM_CFG::RTM_PIPELINE_FP_IN_FFC, "RTM_CFG::RTM_PIPELINE_FP_IN_FFC");
    TDB_NODE *t = host_node(k);
    // Nodes that are no timing endpoints are passed through. Meeting one again returns false,
    // which is right within one walk: had its first visit found a live endpoint, the whole walk
    // would already have ended with true. It also ends loops.
    if (!t || !rtm_is_timing_node(t)) {
        if (visited.contains(static_cast<uint32_t>(k.get_id())))
            return false;
        visited.insert(static_cast<uint32_t>(k.get_id()));
        for (RNL_EDGE g : edges_of(v, k, dir))
            if (followable(g) && find_deadend(g, dir, hit, visited, li, src_vec, dst_vec, calc))
                return true;
        return false;
    }
    // Without the latency-insensitive check, reaching any timing node makes the edge live.
    if (!RTM_CFG::RTM_SUPPORT_LATENCY_INSENSITIVE_FALSE_PATH || !li || !calc)
        return true;
    // Adds this endpoint to the far side of the pairs to check: its source clocks when walking
    // backward, the edge into it when walking forward. The other list was filled by
    // prepare_latency_insensitive_check.
    if (dir == DIR_BACKWARD)
        collect_src_clocks(t, src_vec, calc);
    else if (const TDB_EDGE *te = v.get_tdb_edge(edge))
        dst_vec.push_back(te);
    // With one list empty there is no pair that could excuse the endpoint, so it counts as live.
    // If the near side is the empty one, it stays so for this node, and its later candidates end
    // here as well.
    if (src_vec.empty() || dst_vec.empty())
        return true;
    // The far side holds just the endpoint reached now, as it is emptied after every check; a
    // leftover entry would mix another endpoint into the answer.
    RTM_CHECK_TEXT((dir == DIR_FORWARD && dst_vec.size() == 1) || (dir == DIR_BACKWARD && src_vec.size() == 1),
                   "((dir == DIR_FORWARD) && (dst_vec.size() == 1)) || ((dir == DIR_BACKWARD) && (src_vec.size() == "
                   "1))");
    const bool f = is_latency_insensitive_false_path(src_vec, dst_vec, calc);
    // Empties the far side for the next endpoint and keeps the near side, which is reused for all
    // edges of the start node.
    if (dir == DIR_BACKWARD)
        src_vec.clear();
    else
        dst_vec.clear();
    // An endpoint whose pairs are all such false paths is no reason to keep the edge, and the walk
    // continues on its other branches.
    return !f;
}

// Fills the near side of the pairs: destination edges if the dead-end walk goes backward, source
// clocks if it goes forward.
void RTM_VARIABLE_LATENCY::prepare_latency_insensitive_check(RNL_NODE node, RNL_EDGE edge, int dir,
                                                             std::vector<VLAT_SRC_CLOCKS> &src_vec,
                                                             std::vector<const TDB_EDGE *> &dst_vec,
                                                             const STA_SLACK_CALCULATOR *calc) const
{
    const RTM_RNL_NETLIST &v = view();
    const TDB_NODE *t = host_node(node);
    // A port, register or latch is itself the near endpoint, so there is nothing to walk.
    if (t && (t->get_flags() & REGISTER_KIND_BITS)) {
        if (dir == DIR_BACKWARD) {
            dst_vec.clear();
            if (const TDB_EDGE *te = v.get_tdb_edge(edge))
                dst_vec.push_back(te);
        } else {
            collect_src_clocks(t, src_vec, calc);
        }
        return;
    }
    // From a combinational node the endpoints lie on the other side, so the walk goes against dir.
    // One visited set serves all its edges, because the results go into one common list.
    ZTL_HASH_SET_LITE<uint32_t> visited;
    const int back = opposite(dir);
    for (RNL_EDGE g : edges_of(v, node, back))
        if (followable(g))
            find_deadend_reverse_traversal(g, back, src_vec, dst_vec, visited, calc);
}

// Gathers all the endpoints it can reach, whereas find_deadend stops at the first live one. The
// dir given here is already the reversed one: backward collects sources, forward collects
// destination edges.
void RTM_VARIABLE_LATENCY::find_deadend_reverse_traversal(RNL_EDGE edge, int dir, std::vector<VLAT_SRC_CLOCKS> &src_vec,
                                                          std::vector<const TDB_EDGE *> &dst_vec,
                                                          ZTL_HASH_SET_LITE<uint32_t> &visited,
                                                          const STA_SLACK_CALCULATOR *calc) const
{
    const RTM_RNL_NETLIST &v = view();
    RNL_NODE k = far_end(v, edge, dir);
    if (vlat_extra_verbose())
        rtm_dbg_print("find deadend reverse traversal: rnl_node: %s, rnl_edge: %s -> %s", rnl_node_name(k, v).c_str(),
                      rnl_node_name(v.get_src_node(edge), v).c_str(), rnl_node_name(v.get_dst_node(edge), v).c_str());
    if (k.is_null() || visited.contains(static_cast<uint32_t>(k.get_id())))
        return;
    visited.insert(static_cast<uint32_t>(k.get_id()));
    const TDB_NODE *t = host_node(k);
    if (t && (t->get_flags() & REGISTER_KIND_BITS)) {
        if (dir == DIR_BACKWARD)
            collect_src_clocks(t, src_vec, calc);
        else if (const TDB_EDGE *te = v.get_tdb_edge(edge))
            dst_vec.push_back(te);
        // Paths are not followed through a port, register or latch; beyond it other paths begin.
        return;
    }
    for (RNL_EDGE g : edges_of(v, k, dir))
        if (followable(g))
            find_deadend_reverse_traversal(g, dir, src_vec, dst_vec, visited, calc);
}

void RTM_VARIABLE_LATENCY::collect_src_clocks(const TDB_NODE *tdb_node, std::vector<VLAT_SRC_CLOCKS> &src_vec,
                                              const STA_SLACK_CALCULATOR *calc) const
{
    RTM_CHECK_TEXT(tdb_node != nullptr, "tdb_node != nullptr");
    RTM_CHECK_TEXT(calc != nullptr, "slack_calc != nullptr");
    // One record per node, with an empty clock set if no slack is reported for it. The record is
    // added in either case, so src_vec is never empty after this call.
    VLAT_SRC_CLOCKS rec{tdb_node->get_id(), {}};
    LATENCY_INSENSITIVE_FALSE_PATH_NODE_CALLBACK cb(&rec.clocks);
    calc->iterate_over_node_slacks(cb, tdb_node, false, true);
    src_vec.push_back(std::move(rec));
}

// Every pair of a destination edge and a source record has to be such a false path. One edge with
// three sources means up to three checks, and the first that fails gives false. Empty lists would
// give true, which is why find_deadend turns them away beforehand.
bool RTM_VARIABLE_LATENCY::is_latency_insensitive_false_path(const std::vector<VLAT_SRC_CLOCKS> &src_vec,
                                                             const std::vector<const TDB_EDGE *> &dst_vec,
                                                             const STA_SLACK_CALCULATOR *calc) const
{
    RTM_CHECK_TEXT(calc != nullptr, "slack_calc != nullptr");
    for (const TDB_EDGE *x : dst_vec)
        for (const VLAT_SRC_CLOCKS &rec : src_vec) {
            if (vlat_extra_verbose()) {
                const TDB_NETLIST *nl = x->get_netlist();
                rtm_dbg_print("find deadend: checking latency insensitive false path: callback on edge %s -> %s, "
                              "src_node_id=%d, clk_id_set_size=%lu",
                              tdb_node_name(x->get_src_node(), nl).c_str(), tdb_node_name(x->get_dst_node(), nl).c_str(),
                              rec.node_id, static_cast<unsigned long>(rec.clocks.size()));
            }
            const std::set<int> clocks = rec.clocks;
            // Source mode: looks for a path group through the edge that comes from this source
            // node and one of its clocks. A new callback is needed per pair because its found flag
            // is never reset.
            LATENCY_INSENSITIVE_FALSE_PATH_EDGE_CALLBACK cb(rec.node_id, &clocks, false);
            calc->iterate_over_edge_slacks(cb, x);
            if (!cb.found()) {
                if (vlat_extra_verbose())
                    rtm_dbg_print("find deadend: not latency insensitive false path.");
                return false;
            }
        }
    if (vlat_extra_verbose())
        rtm_dbg_print("find deadend: found latency insensitive false path, pretend to be deadend.");
    return true;
}

// ---------------------------------------------------------------- queries

RTM_VARIABLE_LATENCY::~RTM_VARIABLE_LATENCY()
{
    m_cut_nodes.clear();
    m_vlat_in_nodes.clear();
    m_vlat_out_nodes.clear();
    m_traversed_nodes.clear();
    m_skipped_edges.clear();
}

// The sets hold ids of the view. If the view is built on the engine netlist, a host node has a
// different id there and must be translated, or the lookup would compare ids of two numberings.
// Null and engine nodes come back unchanged.
RNL_NODE RTM_VARIABLE_LATENCY::view_node(RNL_NODE node) const
{
    if (node.is_null() || node.is_rtm() || !m_hipi_slot_mgr)
        return node;
    const RTM_RNL_NETLIST *view = m_hipi_slot_mgr->get_rnl_netlist();
    return view && view->is_rtm_based() ? view->get_rnl_node_of_tdb_node(node.tdb()) : node;
}

// Without a view the host node is merely wrapped, and a null pointer gives a null node.
RNL_NODE RTM_VARIABLE_LATENCY::view_node(const TDB_NODE *node) const
{
    if (!node)
        return {};
    const RTM_RNL_NETLIST *view = m_hipi_slot_mgr ? m_hipi_slot_mgr->get_rnl_netlist() : nullptr;
    return view ? view->get_rnl_node_of_tdb_node(node) : RNL_NODE::of(node);
}

// Gives the key under which initialize_cut_transfer stores a site. A node that is not a keeper
// site has no anchor to look up and is returned as translated.
RNL_NODE RTM_VARIABLE_LATENCY::anchor_of(RNL_NODE keeper) const
{
    RNL_NODE node = view_node(keeper);
    if (node.is_null() || !m_hipi_slot_mgr || !m_hipi_slot_mgr->is_node_keeper_site(node))
        return node;
    return m_hipi_slot_mgr->get_anchor_of_keeper_site(node);
}

bool RTM_VARIABLE_LATENCY::contains(const ZTL_HASH_SET_LITE<uint32_t> &set, RNL_NODE node) const
{
    // Tested first to spare the translation when the analysis found nothing or did not run.
    if (set.empty())
        return false;
    node = view_node(node);
    return !node.is_null() && set.contains(static_cast<uint32_t>(node.get_id()));
}

bool RTM_VARIABLE_LATENCY::is_skipped_edge(RNL_EDGE edge) const
{
    if (edge.is_null() || m_skipped_edges.empty())
        return false;
    // A host edge goes through the overload below for translation; the id of an engine edge can be
    // looked up directly.
    if (!edge.is_rtm())
        return is_skipped_edge(edge.tdb());
    return m_skipped_edges.contains(static_cast<uint32_t>(edge.get_id()));
}

bool RTM_VARIABLE_LATENCY::is_skipped_edge(const TDB_EDGE *edge) const
{
    if (!edge || m_skipped_edges.empty())
        return false;
    const RTM_RNL_NETLIST *view = m_hipi_slot_mgr ? m_hipi_slot_mgr->get_rnl_netlist() : nullptr;
    RNL_EDGE e = view ? view->get_rnl_edge_of_tdb_edge(edge) : RNL_EDGE::of(edge);
    // An edge with no counterpart in the view cannot have been recorded, so the answer is false.
    return !e.is_null() && m_skipped_edges.contains(static_cast<uint32_t>(e.get_id()));
}

std::string rnl_edge_text(RNL_EDGE edge, const RTM_RNL_NETLIST &view)
{
    // Null edges and null ends are written as text, so log calls need no test of their own. Edge
    // 12 from a to b reads "12: a => b".
    if (edge.is_null())
        return "<null>";
    RNL_NODE src = view.get_src_node(edge), dst = view.get_dst_node(edge);
    return std::to_string(edge.get_id()) + ": " + (src.is_null() ? std::string("<null>") : rnl_node_name(src, view)) +
           " => " + (dst.is_null() ? std::string("<null>") : rnl_node_name(dst, view));
}
