// The common timing analysis (see rtm_common_timing_analysis.h): worst-slack rules, per-edge
// dispatch, skipped atoms, super clock transfers and the cross-clock restrictions.
#include "timing/rtm_common_timing_analysis.h"

#include <algorithm>
#include <string>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/support/gen/gen_profiler.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "host/support/msg/msg_debug.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "host/timing/tdc/tdc_accessories.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "graphs/rtm_constraint_graph.h"
#include "core/rtm_dbg.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "graphs/rtm_dual_graph.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "core/rtm_hold.h"
#include "restrictions/rtm_skip.h"
#include "netlist/rtm_tdb_node_tests.h"
#include "core/rtm_union_find.h"
#include "config/rtm_zsf.h"

namespace {

// Treats a zero or negative divisor as 1, so the cross products in rtm_apply_worst_slack keep
// their sign. It returns 64 bits so that those products are formed without 32-bit overflow.
int64_t max1(int32_t x) { return x > 1 ? x : 1; }

bool verbose_dt() { return RTM_CFG::RTM_DONT_TOUCH_VERBOSE; }
bool verbose_dt_level2() { return RTM_CFG::RTM_DONT_TOUCH_VERBOSE && MSG_D::debug_level("RTM") >= 2; }

// Pins the node to the host node; the invalid node and the host node itself need no pin.
void add_node_unmovable_constraint(RTM_CONSTRAINT_GRAPH &graph, RDG_NODE_ID id)
{
    if (id < 0 || id == graph.get_host_node_id())
        return;
    graph.add_node_unmovable_constraint(id);
}

} // namespace

// Normal and prediction runs read separate settings, so clock uncertainty can be counted in one
// and left out of the other.
int32_t rtm_path_requirement(const STA_SLACK_CALCULATOR_HELPER &helper, bool prediction_mode)
{
    const bool u = prediction_mode ? static_cast<bool>(RTM_CFG::RTM_RACAD_INCLUDE_UNCERTAINTY_IN_REQUIREMENT)
                                   : static_cast<bool>(RTM_CFG::RTM_INCLUDE_UNCERTAINTY_IN_REQUIREMENT);
    return helper.get_latch_minus_launch_time(u, true, 2);
}

// Keeps the smaller of two slack ratios, value over divisor. The fractions are compared by cross
// multiplication, which avoids the rounding of an integer division. With -10/5 stored and s=-9,
// r=3, lhs is -45 and rhs is -30, so -9/3 replaces it.
void rtm_apply_worst_slack(RTM_SLACK &stored, int32_t s, int32_t r, bool keep_on_tie)
{
    const int64_t lhs = static_cast<int64_t>(s) * max1(stored.m_divisor);
    const int64_t rhs = static_cast<int64_t>(stored.m_value) * max1(r);
    // The two forms differ for equal ratios alone. With -10/5 stored and -4/2 offered, both
    // products are -20: keep_on_tie leaves -10/5 in place, otherwise -4/2 is stored, which changes
    // the value and divisor later readers see.
    const bool take = keep_on_tie ? lhs < rhs : !(rhs < lhs);
    if (take)
        stored = RTM_SLACK(s, r);
}

// A filter answers true for a node to be left out, so returning false here keeps them all.
bool rtm_node_filter_keep_all(RNL_NODE, const RTM_RNL_NETLIST &) { return false; }

bool rtm_node_filter_non_timing(RNL_NODE node, const RTM_RNL_NETLIST &view)
{
    // This test has to come before the lookup below: an RTM node that is not a mirror is filtered
    // out without being asked for a timing netlist node.
    if (node.is_rtm() && !node.rtm()->is_mirror())
        return true;
    return !rtm_is_timing_node(view.get_tdb_node(node));
}

// ---------------------------------------------------------------------------------------------

RTM_COMMON_TIMING_ANALYSIS::RTM_COMMON_TIMING_ANALYSIS(const RTM_SKIP *skip, RTM_DONT_TOUCH_MGR *dont_touch_mgr,
                                                       const RTM_HIPI_SLOT_MGR *hipi_slot_mgr,
                                                       RTM_NODE_FILTER node_filter, const RTM_ZSF *zsf,
                                                       CDB_ATOM_NETLIST *atom_netlist, bool racad_mode,
                                                       bool depopulation_mode)
    : m_racad_mode(racad_mode), m_depopulation_mode(depopulation_mode), m_skip(skip),
      m_dont_touch_mgr(dont_touch_mgr), m_hipi_slot_mgr(hipi_slot_mgr),
      m_rnl_netlist(hipi_slot_mgr && hipi_slot_mgr->get_rnl_netlist() ? *hipi_slot_mgr->get_rnl_netlist()
                                                                       : RTM_RNL_NETLIST(nullptr, nullptr)),
      m_zsf(zsf), m_atom_netlist(atom_netlist), m_node_filter(std::move(node_filter))
{
}

RTM_COMMON_TIMING_ANALYSIS::~RTM_COMMON_TIMING_ANALYSIS() = default;

void RTM_COMMON_TIMING_ANALYSIS::get_cts(RNL_EDGE edge, RTM_CT_ID_LIST &list)
{
    if (edge.is_rtm())
        get_cts_of_rtm_edge(edge.rtm(), list);
    else
        get_cts_of_edge(edge.tdb(), list);
}

// Despite the name, kind picks the side: FANOUT, FANIN or FANOUT_AND_FANIN. Callers below use all
// three.
void RTM_COMMON_TIMING_ANALYSIS::get_cts_of_fanout(RNL_NODE node, RTM_CT_ID_LIST &list, int kind)
{
    if (node.is_rtm())
        get_cts_of_rnl_node_edges(node.rtm(), list, kind);
    else
        get_cts_of_tdb_node_edges(node.tdb(), list, kind);
}

// Callers read the result by its count: below 2, req1 is the value to compare; from 2 up, the edge
// alone carries differing requirements and req2 holds the second one.
RTM_EDGE_REQS RTM_COMMON_TIMING_ANALYSIS::get_edge_reqs(RNL_EDGE edge)
{
    if (edge.is_rtm())
        return get_edge_reqs_of_rtm_edge(edge.rtm());
    return get_edge_reqs_of_edge(edge.tdb());
}

// The per-transfer slacks are folded by the grouping held in m_rtm_domain_mgr at the time of the
// call, so the result follows whatever super transfers are assigned there.
void RTM_COMMON_TIMING_ANALYSIS::get_wc_slack_vec_per_sct(RTM_SLACK_VEC &out) const
{
    out = m_adjusted_wc_slack_vec_per_ct.to_super_ct_slacks(m_rtm_domain_mgr);
}

void RTM_COMMON_TIMING_ANALYSIS::get_original_wc_slack_vec_per_sct(RTM_SLACK_VEC &out) const
{
    out = m_original_wc_slack_vec_per_ct.to_super_ct_slacks(m_rtm_domain_mgr);
}

// Each bound has its own switch, and the lower one is tested first. If the bounds were 100 and
// 5000 with both switches on, 40 would become 100, 7000 would become 5000 and 300 would pass
// unchanged.
int32_t RTM_COMMON_TIMING_ANALYSIS::clamp_requirement(int32_t r) const
{
    if (m_clamp_min_requirement && r < RTM_CFG::RTM_MIN_ALLOWABLE_REQUIREMENT)
        return RTM_CFG::RTM_MIN_ALLOWABLE_REQUIREMENT;
    if (m_clamp_max_requirement && r > RTM_CFG::RTM_MAX_ALLOWABLE_REQUIREMENT)
        return RTM_CFG::RTM_MAX_ALLOWABLE_REQUIREMENT;
    return r;
}

RTM_DONT_TOUCH_MGR *RTM_COMMON_TIMING_ANALYSIS::get_dont_touch_mgr() const
{
    RTM_ASSERT(m_dont_touch_mgr != nullptr);
    return m_dont_touch_mgr;
}

bool RTM_COMMON_TIMING_ANALYSIS::is_skip_mode() const
{
    return rtm_cfg_fast_forward_flow || RTM_CFG::RTM_SETUP_CONSTRAINT_IGNORE_NON_MODIFIABLE;
}

// Marks, by atom id, the atoms the analysis passes over. Two independent settings can each add
// marks; outside skip mode the bits are sized but none is set here.
void RTM_COMMON_TIMING_ANALYSIS::initialize_skipped_atoms()
{
    // One bit more than the id bound is reserved, so an id equal to the bound still has a place.
    // Without an atom netlist the set has size zero.
    m_skipped_atoms.resize(m_atom_netlist ? m_atom_netlist->get_id_bound() + 1 : 0);
    if (!m_atom_netlist || !is_skip_mode())
        return;
    const bool verbose = RTM_CFG::RTM_NETLIST_TIMING_ANALYSIS_EXTRA_VERBOSE;
    for (CDB_ATOM_NODE *atom : m_atom_netlist->nodes(CDB_TRAVERSE_HIER)) {
        const uint32_t id = atom->get_id();
        if (id >= m_skipped_atoms.size())
            continue;
        // Wrapped in a lambda so that the hierarchy path is built just for atoms that are printed,
        // not for the whole netlist.
        auto hpath = [&] { return atom->get_instance_name() ? atom->get_instance_name()->get_hpath_to_root() : std::string(); };
        if (rtm_cfg_fast_forward_flow) {
            const bool on_hier = !m_zsf || m_zsf->is_fast_forward_on_hierarchy(atom->get_instance_name());
            // The old bit is or-ed in, so a mark that is already set survives. Without m_zsf,
            // on_hier is true for each atom and this rule marks nothing new.
            const bool set = m_skipped_atoms[id] || !on_hier;
            m_skipped_atoms.set_range(id, id, set);
            if (set && verbose)
                rtm_dbg_print("skipping node %s in fast forward compile", hpath().c_str());
        }
        if (RTM_CFG::RTM_SETUP_CONSTRAINT_IGNORE_NON_MODIFIABLE) {
            // Adds to the fast forward result rather than replacing it: an atom marked above stays
            // marked even when it is modifiable, since true || false is true.
            const bool set = m_skipped_atoms[id] || !atom->is_modifiable();
            m_skipped_atoms.set_range(id, id, set);
            if (set && verbose)
                rtm_dbg_print("skipping non-modifiable %s", hpath().c_str());
        }
    }
}

// Node type 0 means the node is no keeper. That case, and a timing node with no counterpart in the
// combined netlist, must return before make_keeper_slot, which is given keepers here.
bool RTM_COMMON_TIMING_ANALYSIS::is_ff_or_pre_placed_node(const TDB_NODE *node) const
{
    RTM_ASSERT(m_hipi_slot_mgr != nullptr);
    RNL_NODE n = m_rnl_netlist.get_rnl_node_of_tdb_node(node);
    if (n.is_null() || m_hipi_slot_mgr->get_node_type(n) == 0)
        return false;
    RTM_HIPI_SLOT slot = RTM_HIPI_SLOT::make_keeper_slot(n, *m_hipi_slot_mgr);
    return slot.get_type() == RTM_NODE_TYPE_FF || slot.is_hipi_pre_placed();
}

// Looks at both sides of the node together, so one transfer on the fanin and another on the fanout
// count as several. The second restriction pass uses this to decide whether a requirement conflict
// is kept.
bool RTM_COMMON_TIMING_ANALYSIS::has_multiple_cts(RNL_NODE node)
{
    RTM_CT_ID_LIST list;
    get_cts_of_fanout(node, list, FANOUT_AND_FANIN);
    return list.size() > 1;
}

// Makes id a valid index in both slack vectors. With 3 entries and id 5 they grow to 6: entries 0
// to 2 are carried over and 3 to 5 start at MAX_SLACK. A smaller id changes nothing.
void RTM_COMMON_TIMING_ANALYSIS::extend_slack_vecs(uint32_t id)
{
    // The size of the adjusted vector stands for both, so the two have to be kept at the same
    // length wherever either is resized.
    const uint32_t n = m_adjusted_wc_slack_vec_per_ct.size();
    if (id < n)
        return;
    for (RTM_SLACK_VEC *v : {&m_adjusted_wc_slack_vec_per_ct, &m_original_wc_slack_vec_per_ct}) {
        RTM_SLACK_VEC grown(id + 1, RTM_SLACK::MAX_SLACK);
        for (uint32_t i = 0; i < v->size() && i < grown.size(); ++i) {
            grown[i] = (*v)[i];
            // The enabled flag is held beside the slack value and is not part of the element
            // copied above; without this line a transfer's flag would be lost whenever the vector
            // grows.
            grown.set_ct_enabled(i, v->is_ct_enabled(i));
        }
        *v = std::move(grown);
    }
}

// Both vectors are reset together because extend_slack_vecs checks the length of just one of them.
void RTM_COMMON_TIMING_ANALYSIS::clear_slack_vecs()
{
    m_adjusted_wc_slack_vec_per_ct = RTM_SLACK_VEC();
    m_original_wc_slack_vec_per_ct = RTM_SLACK_VEC();
}

// The lock covers lookup and insertion as one step, so two threads asking for the same clock pair
// cannot both add it. On return, found is false when this call created the transfer.
CT_ID RTM_COMMON_TIMING_ANALYSIS::get_or_add_ct_locked(int32_t src, int32_t dst, bool &found)
{
    std::lock_guard<std::mutex> guard(m_registry_lock);
    const CT_ID ct = m_rtm_domain_mgr.get_or_add_clock_transfer(src, dst, found);
    // A clock pair whose timing paths appear only after the transfers were grouped (a retiming
    // made them).
    if (!found && m_rtm_domain_mgr.get_num_superct() > 0)
        rtm_stat_add(rtm_stat_clock_pairs_new_timing_paths);
    return ct;
}

// Takes the same lock as get_or_add_ct_locked, since another thread may be adding a transfer
// during the search. Use ct only when the result is true.
bool RTM_COMMON_TIMING_ANALYSIS::find_ct_locked(int32_t src, int32_t dst, CT_ID &ct)
{
    std::lock_guard<std::mutex> guard(m_registry_lock);
    bool found = false;
    m_rtm_domain_mgr.find_clock_transfer(src, dst, ct, found);
    return found;
}

// Meant for keepers: the callers here first make sure that the node type is not 0.
int RTM_COMMON_TIMING_ANALYSIS::slot_id_of(RNL_NODE node) const
{
    return m_hipi_slot_mgr->get_anchor_id_of_keeper(node);
}

std::string RTM_COMMON_TIMING_ANALYSIS::node_name(RNL_NODE node) const { return rnl_node_name(node, m_rnl_netlist); }

std::string RTM_COMMON_TIMING_ANALYSIS::edge_name(RNL_EDGE edge) const
{
    if (edge.is_null())
        return "";
    if (edge.is_rtm())
        return rtm_edge_to_string(edge.rtm(), *m_rnl_netlist.get_rtm_netlist());
    return tdb_edge_to_string(edge.tdb(), m_rnl_netlist.get_tdb_netlist());
}

// Without m_skip no edge is skipped. Both edge kinds are asked with the same flags, so keep the
// two calls in step or RTM and timing netlist edges would follow different rules.
bool RTM_COMMON_TIMING_ANALYSIS::skip_edge_for_reqs(RNL_EDGE edge) const
{
    if (!m_skip)
        return false;
    if (edge.is_rtm())
        return m_skip->skip_rtm_edge(edge.rtm(), true, true, true, false);
    return m_skip->skip_tdb_edge(edge.tdb(), true, true, true, false);
}

// ---------------------------------------------------------------------------------------------
// Super clock transfers

bool RTM_COMMON_TIMING_ANALYSIS::is_movable_keeper(RNL_NODE node, RTM_DONT_TOUCH_MGR *dt) const
{
    // The null test must stay first because the others use the node. The last term drops nodes the
    // manager already reports as don't-touch, so they neither merge transfers nor get a further
    // self-transfer restriction.
    return !node.is_null() && !is_left_out(node) && m_hipi_slot_mgr->get_node_type(node) != 0 &&
           !dt->is_rnl_node_dont_touch(node);
}

// Groups clock transfers that share a movable keeper, since moving it affects paths of each of
// them. Groups chain through common members: one keeper on transfers 0 and 2 and another on 2 and
// 5 put 0, 2 and 5 in one super transfer.
void RTM_COMMON_TIMING_ANALYSIS::identify_super_cts(RTM_DOMAIN_MGR &registry)
{
    GEN_PROFILER profile("RTM", "identify_super_cts");
    // The union-find is sized once from this count, so each transfer id gathered below must
    // already be registered and be less than c.
    const uint32_t c = static_cast<uint32_t>(registry.get_num_ct());
    RTM_UNION_FIND uf(c);
    // With no transfer or a single one there is nothing to merge, and the slot and don't-touch
    // managers are not needed. The ids are still assigned at the end.
    if (c > 1) {
        RTM_ASSERT(m_hipi_slot_mgr != nullptr);
        RTM_DONT_TOUCH_MGR *dt = get_dont_touch_mgr();
        const int n = m_rnl_netlist.get_node_count();
        for (int id = 0; id < n; ++id) {
            RNL_NODE node = m_rnl_netlist.get_node(id);
            if (!is_movable_keeper(node, dt))
                continue;
            RTM_CT_ID_LIST list;
            get_cts_of_fanout(node, list, FANOUT_AND_FANIN);
            // In the fast forward flow a register also ties in the self transfer of each of its
            // clocks, even if none of its present edges carries that transfer.
            if (rtm_cfg_fast_forward_flow && node.is_reg()) {
                const TDB_NODE *tdb_node = m_rnl_netlist.get_tdb_node(node);
                RTM_ASSERT(tdb_node);
                std::vector<int> clocks;
                tdc_get_clock_util()->get_clocks_of_node(tdb_node, clocks);
                for (int k : clocks) {
                    CT_ID ct = 0;
                    bool found = false;
                    registry.find_clock_transfer(k, k, ct, found);
                    if (!found) {
                        rtm_dbg_print("WARNING in identify_super_cts: Didn't find any tranfser between %d and itself",
                                      k);
                        continue;
                    }
                    // The head of the list is what the others are united with, so adding it again
                    // would have no effect.
                    if (!list.empty() && list[0] == ct)
                        continue;
                    rtm_dbg_print("Adding ct %d [%d->%d] to list for %d %s", static_cast<int>(ct), k, k, id,
                                  node_name(node).c_str());
                    rtm_ct_list_push(list, ct);
                }
            }
            // Uniting each entry with the first is enough to join the whole list: {4, 1, 7} gives
            // 4-1 and 4-7. An empty or one-entry list skips the loop.
            for (uint32_t i = 1; i < list.size(); ++i) {
                uf.unite(list[0], list[i]);
                if (RTM_CFG::RTM_SUPER_CT_VERBOSE)
                    rtm_dbg_print("merge clock transfers %u and %u; rnl_node=%d", list[i], list[0], id);
            }
        }
    }
    assign_super_ct_ids(registry, uf, c);
}

// ---------------------------------------------------------------------------------------------
// Cross-clock, multi-clock-transfer and multi-requirement restrictions

namespace {

// What the edge scan of one node remembers: a reference requirement with its edge and side, then
// the edge that disagrees with it. Equal first and second edges mean that one edge carries several
// requirements by itself.
struct RTM_MULTI_REQ_INFO
{
    RNL_EDGE m_first_edge;
    RNL_EDGE m_second_edge;
    int32_t m_req = 0;
    bool m_is_initialized = false;
    bool m_is_multireq = false;
    bool m_is_multireq_found_on_same_side = false;
    // 0 for the fanout side and 1 for the fanin side, matching the side loop in collect.
    int32_t m_side = 0;
};

// One cross-clock transfer is enough to restrict a node, so a single id and the side it came from
// are kept. The don't-touch calls take the opposite flag, found on fanout.
struct CROSS_CLK_ENTRY
{
    int32_t ct = -1;
    bool found_on_fanin = false;
};

} // namespace

// Finds nodes whose edges mix clocks or requirements and blocks their movement. Keepers are
// restricted by slot, other nodes by dual-graph node or, in tdb node mode, by the node itself.
// With a null graph the don't-touch records are still made, without constraints.
void RTM_COMMON_TIMING_ANALYSIS::add_cross_clock_constraints_and_dont_touches(
    RTM_CONSTRAINT_GRAPH *graph, const std::vector<int> *node_to_rdg_node_id)
{
    GEN_PROFILER profile("RTM", "add_cross_clock_constraints_and_dont_touches");
    RTM_ASSERT(m_tdb_netlist);
    RTM_ASSERT(m_hipi_slot_mgr != nullptr);
    RTM_DONT_TOUCH_MGR *dt = get_dont_touch_mgr();
    const bool tdb_node_mode = is_tdb_node_mode();
    // The map from node id to dual-graph node goes with the dual-graph mode: it must be given
    // there and must be null in tdb node mode.
    if (tdb_node_mode)
        RTM_ASSERT(node_to_rdg_node_id == nullptr);
    else
        RTM_ASSERT(node_to_rdg_node_id != nullptr);

    const int n = m_rnl_netlist.get_node_count();
    ZTL_HASH_LITE<int32_t, CROSS_CLK_ENTRY> cross_clk_map;
    ZTL_HASH_LITE<int32_t, RTM_CT_ID_LIST> multi_ct_map;
    ZTL_HASH_LITE<int32_t, RTM_MULTI_REQ_INFO> multi_req_map; // the nodes found with several requirements
    // Room for a tenth of the nodes, but at least 24: 1000 nodes reserve 100 and 50 nodes reserve
    // 24. The inner max keeps a negative count from turning into a huge unsigned size.
    const size_t reserve = std::max<size_t>(static_cast<size_t>(std::max(n, 0)) / 10, 24);
    cross_clk_map.reserve(static_cast<uint32_t>(reserve));
    multi_ct_map.reserve(static_cast<uint32_t>(reserve));

    const bool cross_opt = RTM_CFG::RTM_MAKE_ALL_CROSS_CLK_TRANSFER_DT;
    const bool multi_ct_opt = RTM_CFG::RTM_MAKE_ALL_MULTI_CLK_TRANSFERS_DT;

    // First pass: collect. The nodes are read on the worker threads (edge caches and skip
    // decisions only; serially when the restrictions are traced, so the trace keeps node order),
    // and their findings go to the maps in node order, a window of nodes at a time.
    struct FINDINGS
    {
        CROSS_CLK_ENTRY cross;
        bool has_cross = false;
        bool has_multi_ct = false;
        RTM_CT_ID_LIST multi_cts;
        RTM_MULTI_REQ_INFO info;
    };
    // Runs on several threads at once, so it must write nothing but its own found entry. The
    // shared maps are filled later by the calling thread.
    auto collect = [&](int id, FINDINGS &found) {
        RNL_NODE node = m_rnl_netlist.get_node(id);
        if (node.is_null() || is_left_out(node))
            return;
        RTM_CT_ID_LIST fanout_cts, fanin_cts;
        get_cts_of_fanout(node, fanout_cts, FANOUT);
        get_cts_of_fanout(node, fanin_cts, FANIN);
        if (cross_opt) {
            for (uint32_t ct : fanout_cts)
                if (m_rtm_domain_mgr.is_cross_clock_transfer(static_cast<int>(ct))) {
                    found.cross = CROSS_CLK_ENTRY{static_cast<int32_t>(ct), false};
                    found.has_cross = true;
                    break;
                }
            // Runs after the fanout loop and overwrites its entry, so the fanin side wins.
            // Cross-clock transfer 3 on the fanout and 7 on the fanin leave {7, true}.
            for (uint32_t ct : fanin_cts)
                if (m_rtm_domain_mgr.is_cross_clock_transfer(static_cast<int>(ct))) {
                    found.cross = CROSS_CLK_ENTRY{static_cast<int32_t>(ct), true};
                    found.has_cross = true;
                    break;
                }
        }
        // A node already caught by the cross-clock rule is restricted by that, so its transfers
        // are not listed a second time.
        if (multi_ct_opt && !found.has_cross) {
            RTM_CT_ID_LIST all = fanin_cts;
            all.append(fanout_cts.begin(), fanout_cts.end());
            // Duplicates must go before the size test: transfer 2 on both sides would otherwise
            // count as two and restrict a node that has one transfer.
            all.sort_unique();
            if (all.size() > 1) {
                found.multi_cts = std::move(all);
                found.has_multi_ct = true;
            }
        }
        RTM_MULTI_REQ_INFO &info = found.info;
        // Permits the fanout and fanin requirements to differ when each side has exactly one
        // transfer and it is the same one. Differences within a side are still conflicts.
        const bool allowance =
            ((RTM_CFG::RTM_ALLOW_DIFF_REQS_OF_SAME_CLK_TRANSFER_ON_OPPO_SIDES && !m_depopulation_mode) ||
             (RTM_CFG::RTM_ALLOW_DIFF_REQS_OF_SAME_CLK_TRANSFER_ON_OPPO_SIDES_NON_RACAD && !tdb_node_mode)) &&
            fanout_cts.size() == 1 && fanin_cts.size() == 1 && fanout_cts[0] == fanin_cts[0];
        for (int side = 0; side < 2 && !info.m_is_multireq; ++side) {
            RNL_EDGE_RANGE range = side == 0 ? m_rnl_netlist.fanout_edges(node) : m_rnl_netlist.fanin_edges(node);
            for (RNL_EDGE_ITERATOR it = range.begin(); it != range.end() && !info.m_is_multireq; ++it) {
                RNL_EDGE e = *it;
                if (e.is_null() || skip_edge_for_reqs(e))
                    continue;
                const RTM_EDGE_REQS r = get_edge_reqs(e);
                if (r.count < 2) {
                    // The first edge sets the reference. With the allowance, the first fanin edge
                    // sets it afresh: fanout 10, 10 and fanin 20, 20 pass, while without it 20 is
                    // compared with 10 and conflicts. Updating m_side makes later fanin edges
                    // compare normally.
                    if (!info.m_is_initialized || (allowance && side != info.m_side)) {
                        info.m_is_initialized = true;
                        info.m_req = r.req1;
                        info.m_side = side;
                        info.m_first_edge = e;
                    } else if (r.req1 != info.m_req) {
                        info.m_second_edge = e;
                        info.m_is_multireq = true;
                        info.m_is_multireq_found_on_same_side = side == info.m_side;
                        if (verbose_dt())
                            rtm_dbg_print("make tdb node unmovable, reqs=%d != %d, tid=%d (%s); (%s) / (%s)", info.m_req,
                                          r.req1, id, node_name(node).c_str(), edge_name(info.m_first_edge).c_str(),
                                          edge_name(e).c_str());
                    }
                } else {
                    info.m_req = r.req1;
                    info.m_side = side;
                    // Storing the edge twice tells the second pass to read both req1 and req2 from
                    // it, rather than req1 from two edges.
                    info.m_first_edge = info.m_second_edge = e;
                    info.m_is_initialized = info.m_is_multireq = info.m_is_multireq_found_on_same_side = true;
                    if (verbose_dt())
                        rtm_dbg_print("make tdb node unmovable, reqs=%d, tid=%d (%s) [%s]", r.count, id,
                                      node_name(node).c_str(), edge_name(e).c_str());
                }
            }
        }
    };
    // Limits how many findings are held at once. For 100000 nodes the windows are 0 to 65535 and
    // 65536 to 99999.
    constexpr int WINDOW = 1 << 16;
    std::vector<FINDINGS> window;
    for (int base = 0; base < n; base += WINDOW) {
        const int end = std::min(n, base + WINDOW);
        // Resets each entry, so no finding from the window before can be taken for one of this
        // window's nodes.
        window.assign(static_cast<size_t>(end - base), FINDINGS());
        auto run = [&](int from, int to) {
            // Each id has its own element and the vector is not resized while the workers run, so
            // they need no lock.
            for (int id = from; id < to; ++id)
                collect(id, window[static_cast<size_t>(id - base)]);
        };
        if (verbose_dt())
            run(base, end);
        else
            tbb::parallel_for(tbb::blocked_range<int>(base, end, 512),
                              [&](const tbb::blocked_range<int> &r) { run(r.begin(), r.end()); });
        // Starts after the workers have finished. One thread fills the maps in id order, which
        // keeps the hash maps free of concurrent writes.
        for (int id = base; id < end; ++id) {
            FINDINGS &found = window[static_cast<size_t>(id - base)];
            if (found.has_cross)
                cross_clk_map[id] = found.cross;
            if (found.has_multi_ct)
                multi_ct_map[id] = std::move(found.multi_cts);
            if (found.info.m_is_multireq)
                multi_req_map[id] = found.info;
        }
    }

    // The dual-graph node of a combinational node; -1 (and nothing to restrict) when unreached.
    auto rdg_node_of = [&](int id, RNL_NODE node, bool &skip) -> int {
        skip = false;
        // Here -1 comes back with skip still false, so callers must test skip and not the returned
        // id.
        if (tdb_node_mode)
            return -1;
        RTM_CHECK_TEXT(static_cast<size_t>(id) < node_to_rdg_node_id->size(), "invalid vector<T> subscript");
        const int d = (*node_to_rdg_node_id)[id];
        if (d == -1) {
            if (verbose_dt_level2())
                rtm_dbg_print("Skipping making tdb node comb unmovable since unreached: tid=%d (%s)", id,
                              node_name(node).c_str());
            skip = true;
        }
        return d;
    };

    // Second pass: restrict.
    for (int id = 0; id < n; ++id) {
        RNL_NODE node = m_rnl_netlist.get_node(id);
        if (node.is_null())
            continue;
        const bool is_reg = m_hipi_slot_mgr->get_node_type(node) != 0;
        if (cross_opt) {
            if (auto it = cross_clk_map.find(id); it != cross_clk_map.end()) {
                const CROSS_CLK_ENTRY *cc = &it->second;
                const char *found_in_fanout = cc->found_on_fanin ? "F" : "T";
                if (is_reg) {
                    const int slot_id = slot_id_of(node);
                    if (graph)
                        graph->add_slot_unmovable_constraint(slot_id);
                    dt->add_slot_cross_clk_dont_touch(slot_id, cc->ct, !cc->found_on_fanin);
                    if (verbose_dt())
                        rtm_dbg_print("mark reg tdb node unmovable: tid=%d (%s), ct_found_in_fanout=%s cross_clk_ct= %d ",
                                      id, node_name(node).c_str(), found_in_fanout, cc->ct);
                } else {
                    bool skip = false;
                    const int d = rdg_node_of(id, node, skip);
                    if (!skip) {
                        // In tdb node mode d is -1, which the helper ignores, so no graph
                        // constraint is added and the restriction rests on the don't-touch record.
                        if (graph)
                            add_node_unmovable_constraint(*graph, d);
                        if (tdb_node_mode)
                            dt->add_tdb_node_cross_clk_dont_touch(node, cc->ct, !cc->found_on_fanin);
                        else
                            dt->add_rdg_node_cross_clk_dont_touch(d, atom_of_rnl_node(node, m_rnl_netlist), cc->ct,
                                                                  !cc->found_on_fanin);
                        if (verbose_dt())
                            rtm_dbg_print("mark comb tdb node unmovable: tid=%d (%s) ---> rdgid=%d ct_found_in_fanout=%s "
                                          "cross_clk_ct= %d ",
                                          id, node_name(node).c_str(), d, found_in_fanout, cc->ct);
                    }
                }
            }
        }
        if (multi_ct_opt) {
            if (auto it = multi_ct_map.find(id); it != multi_ct_map.end()) {
                const RTM_CT_ID_LIST *u = &it->second;
                // A view into the list owned by multi_ct_map, valid because this pass does not
                // change the map.
                std::span<const uint32_t> cts(u->begin(), u->end());
                if (!is_reg) {
                    bool skip = false;
                    const int d = rdg_node_of(id, node, skip);
                    if (!skip) {
                        if (graph)
                            add_node_unmovable_constraint(*graph, d);
                        if (tdb_node_mode)
                            dt->add_tdb_node_multi_ct_dont_touch(node, cts);
                        else
                            dt->add_rdg_node_multi_ct_dont_touch(d, atom_of_rnl_node(node, m_rnl_netlist), cts);
                        if (verbose_dt())
                            rtm_dbg_print("mark comb tdb node unmovable: tid=%d (%s) ---> rdgid=%d num_cts= %lu ", id,
                                          node_name(node).c_str(), d, static_cast<unsigned long>(u->size()));
                    }
                } else {
                    const int slot_id = slot_id_of(node);
                    if (graph)
                        graph->add_slot_unmovable_constraint(slot_id);
                    dt->add_slot_multi_ct_dont_touch(slot_id, cts);
                    if (verbose_dt())
                        rtm_dbg_print("mark reg tdb node unmovable: tid=%d (%s), num_cts= %lu ", id,
                                      node_name(node).c_str(), static_cast<unsigned long>(u->size()));
                }
            }
        }
        const auto multi_req = multi_req_map.find(id);
        if (multi_req == multi_req_map.end())
            continue;
        const RTM_MULTI_REQ_INFO &info = multi_req->second;
        RTM_CHECK_TEXT(info.m_is_initialized, "multi_req_info[rnl_node_id].m_is_initialized");
        // The requirements are read again from the edges, as the scan kept just one value.
        const int32_t r1 = get_edge_reqs(info.m_first_edge).req1;
        int32_t r2 = RTM_UNKNOWN_REQ;
        // For a single edge with several requirements the second value is its req2. For two edges
        // it is the req1 of the second, the value that differed in the scan.
        if (info.m_second_edge == info.m_first_edge)
            r2 = get_edge_reqs(info.m_second_edge).req2;
        else if (!info.m_second_edge.is_null())
            r2 = get_edge_reqs(info.m_second_edge).req1;
        const bool has_second = !info.m_second_edge.is_null();
        if (is_reg) {
            // Unless all requirement conflicts are to be restricted, a register with a single
            // clock transfer stays movable. The combinational branch applies the same rule.
            if (RTM_CFG::RTM_MAKE_ALL_MULTIREQS_DT || has_multiple_cts(node)) {
                const int slot_id = slot_id_of(node);
                if (graph)
                    graph->add_slot_unmovable_constraint(slot_id);
                if (has_second)
                    dt->add_slot_two_req_dont_touch(slot_id, info.m_first_edge, r1, info.m_second_edge, r2);
                else
                    dt->add_multi_req_dont_touch(slot_id, info.m_first_edge, r1);
            } else if (verbose_dt()) {
                rtm_dbg_print("removing multireq dt from slot: %s", node_name(node).c_str());
            }
        } else {
            if (verbose_dt_level2())
                rtm_dbg_print("make tdb node comb unmovable tid=%d (%s)", id, node_name(node).c_str());
            bool skip = false;
            // Done before the transfer check so that a node unreached in the dual graph is dropped
            // early; it has no id there to restrict.
            const int d = rdg_node_of(id, node, skip);
            if (skip)
                continue;
            if (!RTM_CFG::RTM_MAKE_ALL_MULTIREQS_DT && !has_multiple_cts(node)) {
                if (verbose_dt_level2())
                    rtm_dbg_print("removing multireq dt from rdg node: %d", d);
                continue;
            }
            if (graph)
                add_node_unmovable_constraint(*graph, d);
            if (tdb_node_mode) {
                if (has_second)
                    dt->add_tdb_node_two_req_dont_touch(node, info.m_first_edge, r1, info.m_second_edge, r2);
                else
                    dt->add_tdb_node_multi_req_dont_touch(node, info.m_first_edge, r1);
            } else {
                CDB_ATOM_NODE *atom = atom_of_rnl_node(node, m_rnl_netlist);
                if (has_second)
                    dt->add_rdg_node_two_req_dont_touch(d, atom, info.m_first_edge, r1, info.m_second_edge, r2);
                else
                    dt->add_rdg_node_multi_req_dont_touch(d, atom, info.m_first_edge, r1);
            }
        }
    }

    // Has to follow the passes above: it passes over keepers the manager already holds as
    // don't-touch, including any they have just restricted.
    add_missing_self_ct_dont_touches(graph);
}

// Restricts a movable keeper when the clock on its side of some edge has no transfer to itself. A
// move could create a path within that clock, for which no transfer would be registered.
void RTM_COMMON_TIMING_ANALYSIS::add_missing_self_ct_dont_touches(RTM_CONSTRAINT_GRAPH *graph)
{
    RTM_ASSERT(m_hipi_slot_mgr != nullptr);
    RTM_DONT_TOUCH_MGR *dt = get_dont_touch_mgr();
    const int n = m_rnl_netlist.get_node_count();
    for (int id = 0; id < n; ++id) {
        RNL_NODE node = m_rnl_netlist.get_node(id);
        if (!is_movable_keeper(node, dt))
            continue;
        RNL_EDGE missing;
        for (int side = 0; side < 2 && missing.is_null(); ++side) {
            RNL_EDGE_RANGE range = side == 0 ? m_rnl_netlist.fanout_edges(node) : m_rnl_netlist.fanin_edges(node);
            for (RNL_EDGE_ITERATOR it = range.begin(); it != range.end() && missing.is_null(); ++it) {
                RNL_EDGE e = *it;
                if (e.is_null())
                    continue;
                RTM_CT_ID_LIST list;
                get_cts(e, list);
                for (uint32_t ct : list) {
                    RTM_CHECK_TEXT(ct < static_cast<uint32_t>(m_rtm_domain_mgr.get_num_ct()),
                                   "ct_index < m_reverse_ct_mapper.size()");
                    const auto pair = m_rtm_domain_mgr.get_stored_pair(static_cast<int>(ct));
                    // Picks the clock at the keeper's end of the edge: the source on the fanout
                    // side, the destination on the fanin side. A fanout transfer 1->2 and a fanin
                    // transfer 3->1 both look for 1->1.
                    const int32_t k = side == 0 ? pair.first : pair.second;
                    CT_ID self = 0;
                    bool found = false;
                    m_rtm_domain_mgr.find_clock_transfer(k, k, self, found);
                    if (!found) {
                        missing = e;
                        // Leaves just the transfer loop. The two outer loops stop because missing
                        // is no longer null, so one edge per keeper is reported and the statistic
                        // below counts keepers.
                        break;
                    }
                }
            }
        }
        if (missing.is_null())
            continue;
        const int slot_id = slot_id_of(node);
        if (graph)
            graph->add_slot_unmovable_constraint(slot_id);
        dt->add_multi_req_dont_touch(slot_id, missing, get_edge_reqs(missing).req1);
        rtm_stat_add(rtm_stat_dont_touch_self_ct);
        if (verbose_dt())
            rtm_dbg_print("make tdb node unmovable because of absence of self clock transfer tid=%d (%s)", id,
                          node_name(node).c_str());
    }
}
