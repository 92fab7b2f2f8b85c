// Dynamic hold constraints of one timing node (see rtm_timing_analysis.h). When the node's worst
// hold slack misses RTM_HOLD_SLACK_THRESHOLD, the short path to the next timing node is followed
// and a DYNAMIC_HOLD constraint keeps at most one register on it (num_reg 2, max_reg 1 between its
// two end sites). When the path crosses a bypassed or free flip-flop or a site of several
// registers, one end site may instead be chosen as the victim that must hold no register.
#include <atomic>

#include "host/timing/tdb/tdb_netlist.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "core/rtm_hold.h"
#include "config/rtm_cfg.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "flow/rtm_flow_state.h"
#include "graphs/rtm_constraint_graph.h"
#include "graphs/rtm_dual_graph.h"
#include "graphs/rtm_hold_feasibility.h"
#include "netlist/rtm_tdb_node_tests.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "timing/rtm_common_timing_analysis.h"
#include "timing/rtm_hold_paths.h"
#include "timing/rtm_timing_analysis.h"

namespace {

// Shared by the whole process and atomic, so analyses on several threads can bump it without a
// lock. It counts found paths whose constraint the graph already held, and nothing here resets it.
std::atomic<uint64_t> s_num_existing_hold_paths{0};

const char *dir_text(int dir) { return dir == RTM_TA_BACKWARD ? "backward" : "forward"; }
bool verbose() { return RTM_CFG::RTM_DYNAMIC_HOLD_VERBOSE; }
// Flip-flop and free flip-flop slots fail this test, so such an end is not chosen as victim while
// the other end passes it.
bool is_hipi(const RTM_HIPI_SLOT &slot)
{
    return slot.get_type() == RTM_NODE_TYPE_ITERM || slot.get_type() == RTM_NODE_TYPE_RE;
}

} // namespace

uint64_t rtm_num_existing_hold_paths() { return s_num_existing_hold_paths.load(); }

// Works in stages: find the node's worst hold edge, follow it to a timing node, put both ends in
// signal order, drop paths that cannot or need not be constrained, let choose_hold_victim() pick
// between a spanning and a single-site constraint, then add the result to the graph. Each early
// return leaves the graph unchanged.
void RTM_TIMING_ANALYSIS::add_hold_constraints_for_node(const TDB_NODE *node, int dir, int32_t super_ct,
                                                        int32_t requirement)
{
    const RTM_RNL_NETLIST &v = view();
    RNL_NODE rnl_start = v.get_rnl_node_of_tdb_node(node);
    RTM_CHECK_TEXT(!rnl_start.is_null(), "rnl_start_node");
    // A constraint is placed between slots of keeper sites, so a start without one cannot be
    // handled. For a timing node this is an expected case and only printed; for another node it
    // raises an internal warning.
    if (!is_keeper_site(rnl_start)) {
        if (rtm_is_timing_node(node))
            rtm_dbg_print("WARNING: node %s is not a keeper site but is a timing node (likely a clock) so we can't "
                          "create constraints for it",
                          node_name(node).c_str());
        else
            RTM_INTERNAL_WARNING("Node %s is not a keeper site: num fanout %lu", node_name(node).c_str(),
                                 static_cast<unsigned long>(node->fanout_edges_size()));
        return;
    }
    // A null edge means there is no path to judge in this direction. A slack equal to the
    // threshold already passes: with a threshold of 0, a slack of -5 goes on and a slack of 0
    // returns.
    const RTM_NODE_PATHS_RESULT worst = check_node_paths(node, dir, false, super_ct, requirement, false);
    if (!worst.m_edge || worst.m_slack.m_value >= RTM_CFG::RTM_HOLD_SLACK_THRESHOLD)
        return;
    const int32_t slack = worst.m_slack.m_value;
    RTM_HOLD_PATH_FINDINGS findings;
    // The starting slack is handed over as the bound against which later edges are checked. A null
    // end means either a real dead end or a walk dropped for stale slacks; the second case stays
    // silent here because m_stale_slacks_seen already reports it.
    const TDB_NODE *end = follow_worst_edge_to_timing_node(node, dir, super_ct, requirement, worst.m_edge, slack, findings);
    if (!end) {
        if (!m_stale_slacks_seen)
            rtm_dbg_print("WARNING: hit dead end looking for hold path from %d:%s with slack %d", node->get_id(),
                          node_name(node).c_str(), slack);
        return;
    }
    RNL_NODE rnl_other = v.get_rnl_node_of_tdb_node(end);
    // A backward walk can stop on a node that is not itself a keeper site but whose anchor has
    // one. The end node is replaced along with its netlist node, so that the setup slack lookup in
    // choose_hold_victim() reads the same site that the constraint uses.
    if (!is_keeper_site(rnl_other) && dir == RTM_TA_BACKWARD && slot_mgr().anchor_has_keeper_site(rnl_other)) {
        rnl_other = slot_mgr().get_keeper_site_of_anchor(rnl_other);
        end = v.get_tdb_node(rnl_other);
    }
    RTM_CHECK_TEXT(is_keeper_site(rnl_start), "hipi_slot_mgr.is_node_keeper_site(rnl_start_node)");
    RTM_CHECK_TEXT(is_keeper_site(rnl_other), "hipi_slot_mgr.is_node_keeper_site(rnl_other_node)");
    const bool forward = dir != RTM_TA_BACKWARD;
    if (RTM_CFG::RTM_DYNAMIC_HOLD_EXTRA_VERBOSE)
        rtm_dbg_print("Found hold path (dir %s slack %d) %d:%s => %d:%s", dir_text(dir), slack, rnl_start.get_id(),
                      node_name(rnl_start).c_str(), rnl_other.get_id(), node_name(rnl_other).c_str());
    // From here on the pair is in signal order whatever the walk direction was: after a backward
    // walk the node found is the source and the starting node the destination.
    const TDB_NODE *src = forward ? node : end;
    const TDB_NODE *dst = forward ? end : node;
    const RNL_NODE rnl_src = forward ? rnl_start : rnl_other;
    const RNL_NODE rnl_dst = forward ? rnl_other : rnl_start;
    RTM_CHECK_TEXT(!rnl_src.is_null(), "rnl_src_node");
    RTM_CHECK_TEXT(!rnl_dst.is_null(), "rnl_dst_node");
    // These are local copies on purpose: choose_hold_victim() may overwrite one with the other,
    // while rnl_src and rnl_dst keep naming the real ends of the path for messages and failure
    // records.
    RTM_HIPI_SLOT src_slot = slot_of(rnl_src), dst_slot = slot_of(rnl_dst);
    // An end can help only if its site may become empty: it is HIPI, not marked don't-touch, and
    // its dual graph edge, if there is one, has a minimum below one register. A minimum of 1
    // forces a register to stay, so that end cannot fix the path.
    auto can_fix_hold = [&](const RTM_HIPI_SLOT &slot) {
        if (!is_hipi(slot) || (m_run.dont_touch_mgr && m_run.dont_touch_mgr->is_dont_touch(slot)))
            return false;
        const RDG_EDGE_ID id = m_run.dual_graph->get_rdg_edge_id_of_slot_id(slot.get_id());
        return id == RDG_INVALID_EDGE_ID || m_run.dual_graph->get_edge(id).get_reg_min() < 1;
    };
    auto path_text = [&] {
        return std::to_string(rnl_src.get_id()) + ":" + node_name(rnl_src) + " => " + std::to_string(rnl_dst.get_id()) +
               ":" + node_name(rnl_dst);
    };
    // One fixable end is enough, since emptying either site leaves at most one register on the
    // pair. The path is dropped only when both ends fail.
    if (RTM_CFG::RTM_HOLD_DISALLOW_POSSIBLY_UNFIXABLE_CONSTRAINTS && !can_fix_hold(src_slot) && !can_fix_hold(dst_slot)) {
        if (verbose())
            rtm_dbg_print("Found hold path (dir %s slack %d) for non-HIPI nodes %s; ignoring", dir_text(dir), slack,
                          path_text().c_str());
        return;
    }
    if (rnl_src == rnl_dst && src_slot.is_ce_loop_or_qfbk_ff()) {
        if (verbose())
            rtm_dbg_print("Found hold path (dir %s slack %d) for virtual nodes %s; ignoring", dir_text(dir), slack,
                          path_text().c_str());
        return;
    }
    // An end that is not HIPI is treated like a second bypassed flip-flop. This skips the slack
    // tests in choose_hold_victim() that could otherwise keep a spanning constraint under the
    // usual and rare policies.
    if (findings.m_bypassed_ff && (!is_hipi(src_slot) || !is_hipi(dst_slot)))
        findings.m_further_ffs = true;
    if (verbose()) {
        if (findings.m_bypassed_ff)
            rtm_dbg_print("Found bypassed%s FF %d:%s on hold path (dir %s slack %d) %s",
                          findings.m_further_ffs ? " (and other FFs)" : "", findings.m_bypassed_ff->get_id(),
                          node_name(findings.m_bypassed_ff).c_str(), dir_text(dir), slack, path_text().c_str());
        if (findings.m_free_ff)
            rtm_dbg_print("Found bypassed FREE_FF %d:%s on hold path (dir %s slack %d) %s", findings.m_free_ff->get_id(),
                          node_name(findings.m_free_ff).c_str(), dir_text(dir), slack, path_text().c_str());
        if (findings.m_multi_reg)
            rtm_dbg_print("Found multi-reg %d:%s on hold path (dir %s slack %d) %s", findings.m_multi_reg->get_id(),
                          node_name(findings.m_multi_reg).c_str(), dir_text(dir), slack, path_text().c_str());
    }
    // Without findings no victim is considered, and the constraint spans both end sites.
    bool victim = false;
    if (findings.any())
        victim = choose_hold_victim(src, src_slot, dst, dst_slot, findings.m_further_ffs);
    // The short-path classification mode disables the slots of the hold constraints it relaxed:
    // a path into one of them (after a victim choice, the victim) takes no new constraint.
    if (RTM_CFG::RTM_ENABLE_DYNAMIC_HOLD_PATH_CLASSIFICATION && m_run.dynamic_hold &&
        m_run.dynamic_hold->is_slot_disabled(dst_slot.get_id())) {
        rtm_dbg_print("Found hold path (dir %s slack %d) for disabled node %s; ignoring", dir_text(dir), slack,
                      path_text().c_str());
        return;
    }
    // The register numbers tested must stay the same as those passed to add_hold_constraint()
    // below, or the test would judge a different constraint from the one added. It also has to
    // follow the victim choice, which can change both slot ids.
    if (RTM_CFG::RTM_HOLD_DISALLOW_POSSIBLY_UNFIXABLE_CONSTRAINTS &&
        rtm_hold_constraint_is_unsatisfiable(graph(), src_slot.get_id(), dst_slot.get_id(), victim ? 1 : 2,
                                             victim ? 0 : 1)) {
        // No retiming can meet it (the structural constraints alone close a negative cycle with
        // it), and no slack target would break that cycle: the search would give up.
        rtm_dbg_print("Found hold path (dir %s slack %d) that no retiming can fix %s; ignoring", dir_text(dir), slack,
                      path_text().c_str());
        return;
    }
    RBF_EDGE *edge = nullptr;
    // With a victim both ids name the same slot, and num_reg 1 with max_reg 0 demands that this
    // one site be empty. Without one, num_reg 2 and max_reg 1 let either end keep its register,
    // but not both.
    const bool is_new = graph().add_hold_constraint(src_slot.get_id(), dst_slot.get_id(), RBF_EDGE::DYNAMIC_HOLD,
                                                    victim ? 1 : 2, victim ? 0 : 1, slack, super_ct, &edge);
    // Applies only to a spanning constraint, and whether or not that constraint was new. If the
    // path crossed both kinds of flip-flop, the bypassed one is used and the free one gets no
    // relaxed constraint.
    if (RTM_CFG::RTM_HOLD_RELAX_BYPASS_ALM_COST && !victim && (findings.m_bypassed_ff || findings.m_free_ff)) {
        const TDB_NODE *ff = findings.m_bypassed_ff ? findings.m_bypassed_ff : findings.m_free_ff;
        RTM_CHECK_TEXT(ff != nullptr, "tdb_node");
        const RNL_NODE rnl = v.get_rnl_node_of_tdb_node(ff);
        RTM_CHECK_TEXT(!rnl.is_null(), "rnl_node");
        graph().add_relaxed_basic_constraint_for_slot(slot_mgr().get_anchor_id_of_keeper(rnl), 0);
    }
    // While the graph is queueing constraints, is_new is not consulted and neither counter moves.
    if (!graph().is_queueing_constraints()) {
        if (is_new) {
            if (RTM_CFG::RTM_DYNAMIC_HOLD_VERBOSE && m_run.dynamic_hold)
                m_run.dynamic_hold->add_hold_failure(slack, rnl_src, rnl_dst);
            count_constraint_added();
        } else {
            if (verbose())
                rtm_dbg_print("Found existing hold path (slack %d) %s", slack, path_text().c_str());
            ++s_num_existing_hold_paths;
        }
    }
}

// Starts from an edge already chosen and asks check_node_paths() for the worst edge again at each
// node crossed. Returns the first timing node reached, or null at a dead end or on stale slacks.
// Findings are cleared first and describe only the nodes in between: the starting node and the
// returned node are not classified.
const TDB_NODE *RTM_TIMING_ANALYSIS::follow_worst_edge_to_timing_node(const TDB_NODE *node, int dir, int32_t super_ct,
                                                                      int32_t requirement, TDB_EDGE *edge,
                                                                      int32_t bound, RTM_HOLD_PATH_FINDINGS &findings)
{
    findings = RTM_HOLD_PATH_FINDINGS();
    while (true) {
        const TDB_NODE *current = far_node(edge, dir);
        RTM_CHECK_TEXT(current != nullptr, "curr_node");
        if (rtm_is_timing_node(current))
            return current;
        classify_hold_path_node(current, findings);
        const RTM_NODE_PATHS_RESULT next = check_node_paths(current, dir, false, super_ct, requirement, false);
        if (!next.m_edge)
            return nullptr;
        // The worst slack at a node covers the path being followed, so going forward it may be
        // equal to or below the bound but not above it. With a bound of -50, a next slack of -60
        // is accepted, as another path may share the node, while -30 contradicts the first
        // reading. The bound stays that of the starting edge throughout, and backward walks are
        // not checked.
        if (dir == RTM_TA_FORWARD && next.m_slack.m_value > bound) {
            // A later edge of the path cannot be better than the path: the slacks read are stale.
            // A new analysis must not run while other walks read slacks: the pass redoes the
            // group after one (see add_hold_constraints).
            RTM_INTERNAL_WARNING("slack (dir %s) on edge %s %d > slack %d on %d:%s", "forward",
                                 edge_name(next.m_edge).c_str(), next.m_slack.m_value, bound, node->get_id(),
                                 node_name(node).c_str());
            // When stale slacks are accepted, the walk goes on after the warning; otherwise the
            // path found so far is abandoned and the flag tells the caller why.
            if (!m_accept_stale_slacks) {
                m_stale_slacks_seen = true;
                return nullptr;
            }
        }
        edge = next.m_edge;
    }
}

// Records what the path crosses at one intermediate node. The kinds are independent, so one node
// can be both a flip-flop finding and a multi-register finding.
void RTM_TIMING_ANALYSIS::classify_hold_path_node(const TDB_NODE *node, RTM_HOLD_PATH_FINDINGS &findings) const
{
    const RNL_NODE rnl = view().get_rnl_node_of_tdb_node(node);
    if (!is_keeper_site(rnl))
        return;
    const RTM_HIPI_SLOT slot = slot_of(rnl);
    // With placeholder support on, a placeholder slot is not counted as a bypassed flip-flop,
    // though its capacity is still examined below.
    if (slot.get_type() == RTM_NODE_TYPE_FF && (!RTM_CFG::RTM_SUPPORT_PLACEHOLDER_HIPI || !slot.is_hipi_placeholder())) {
        RTM_CHECK_TEXT(!rnl.is_keeper(), "!curr_node->is_keeper()");
        // The first bypassed flip-flop met from the starting node is kept and later ones only set
        // the flag: crossing A and then B leaves A recorded with m_further_ffs true. For free
        // flip-flops and multi-register sites the last one met wins instead.
        if (findings.m_bypassed_ff)
            findings.m_further_ffs = true;
        else
            findings.m_bypassed_ff = node;
    } else if (slot.get_type() == RTM_NODE_TYPE_FREE_FF) {
        RTM_CHECK_TEXT(!rnl.is_keeper(), "!curr_node->is_keeper()");
        findings.m_free_ff = node;
    }
    if (const RDG_EDGE *e = get_rdg_edge_of_keeper(rnl))
        if (e->get_reg_capacity() > 1)
            findings.m_multi_reg = node;
}

// Decides between a constraint spanning both ends and one on a single victim. On true, both slot
// references have been made the same slot; on false, neither has been changed. At least one end
// must be HIPI once a victim is to be picked, otherwise an internal error is raised.
bool RTM_TIMING_ANALYSIS::choose_hold_victim(const TDB_NODE *src, RTM_HIPI_SLOT &src_slot, const TDB_NODE *dst,
                                             RTM_HIPI_SLOT &dst_slot, bool further_ffs)
{
    if (src_slot.is_ce_loop_or_qfbk_ff() || dst_slot.is_ce_loop_or_qfbk_ff())
        return false;
    RTM_WC_SLACK_INFO src_info, dst_info;
    bool known = false;
    RTM_SLACK wc = RTM_SLACK::ILLEGAL_SLACK;
    // The destination is looked up only if the source lookup succeeded, so dst_known implies that
    // both results are filled in.
    const bool src_known = get_wc_slack_info_of_node(src, -1, -1, true, src_info);
    const bool dst_known = src_known && get_wc_slack_info_of_node(dst, -1, -1, true, dst_info);
    // An end whose setup paths run between different clocks has no one setup slack to weigh.
    if (src_info.m_clock_conflict || dst_info.m_clock_conflict)
        rtm_stat_add(rtm_stat_dyn_hold_clock_conflict);
    // The slack to compare against is the worst one of the super clock transfer that the source's
    // clocks belong to. If its index is negative or past the end of the vector, known stays false
    // and the policies below do without slacks.
    if (dst_known) {
        const RTM_DOMAIN_MGR &registry = m_common_timing_analysis->get_domain_mgr();
        CT_ID ct = 0;
        bool found = false;
        registry.find_clock_transfer(src_info.m_src_clock, src_info.m_dst_clock, ct, found);
        RTM_CHECK_TEXT(found, "ct_found");
        const RTM_SLACK_VEC wcs = get_wc_slack_vec();
        const int sct = registry.get_super_ct(static_cast<int>(ct));
        if (sct >= 0 && static_cast<uint32_t>(sct) < wcs.size()) {
            wc = wcs[static_cast<uint32_t>(sct)];
            known = true;
        }
    }
    // The policy settings are tested in a fixed order, and the first one set wins: always, never,
    // usually, rarely. Returning only here means clock conflicts are counted even under the always
    // policy.
    if (RTM_CFG::RTM_HOLD_ALWAYS_ADD_CONSTRAINTS_OVER_FF)
        return false;
    // Computed in 64 bits so that doubling the setting cannot overflow. An end is short when the
    // worst slack of the transfer lies below the end's own slack less this margin: with a setting
    // of 100 and an end slack of 500, the worst slack is compared with 300.
    const int64_t margin = 2 * static_cast<int64_t>(RTM_CFG::RTM_DYNAMIC_HOLD_SLACK_MARGIN);
    auto is_short = [&](const RTM_WC_SLACK_INFO &info) {
        return wc < RTM_SLACK(static_cast<int32_t>(info.m_slack - margin), info.m_requirement);
    };
    if (!RTM_CFG::RTM_HOLD_NEVER_ADD_CONSTRAINTS_OVER_FF) {
        if (RTM_CFG::RTM_HOLD_USUALLY_ADD_CONSTRAINTS_OVER_FF) {
            // Spanning is the default of this policy. A victim is picked only if further
            // flip-flops were crossed, or if the short-path setting is on, the slacks are known
            // and both ends are short.
            if (!further_ffs) {
                if (!RTM_CFG::RTM_HOLD_NO_CONSTRAINTS_OVER_FF_SHORT_PATHS || !known)
                    return false;
                const bool s = is_short(src_info), d = is_short(dst_info);
                if (verbose())
                    rtm_dbg_print("usually_add_hold: src %s short (slack %d, margin %ld); dst %s short (slack %d, margin "
                                  "%ld); wc_slack %s",
                                  s ? "IS" : "IS NOT", src_info.m_slack, static_cast<long>(margin), d ? "IS" : "IS NOT",
                                  dst_info.m_slack, static_cast<long>(margin), wc.to_string().c_str());
                if (!s || !d) {
                    // The setup slack of an end is too small to give up its register: the
                    // constraint spans both slots.
                    rtm_stat_add(rtm_stat_dyn_hold_setup_slack_too_small);
                    return false;
                }
            }
        } else if (RTM_CFG::RTM_HOLD_RARELY_ADD_CONSTRAINTS_OVER_FF) {
            // Here the default is reversed: a victim is picked unless the destination is known not
            // to be short. Whether the source is short is only printed.
            if (!further_ffs && RTM_CFG::RTM_HOLD_ADD_CONSTRAINTS_OVER_FF_DEST_LONG_PATHS && known) {
                const bool s = is_short(src_info), d = is_short(dst_info);
                if (verbose())
                    rtm_dbg_print("rarely_add_hold: src %s short (slack %d, margin %ld); dst %s short (slack %d, margin "
                                  "%ld); wc_slack %s",
                                  s ? "IS" : "IS NOT", src_info.m_slack, static_cast<long>(margin), d ? "IS" : "IS NOT",
                                  dst_info.m_slack, static_cast<long>(margin), wc.to_string().c_str());
                if (!d) {
                    rtm_stat_add(rtm_stat_dyn_hold_setup_slack_too_small);
                    return false;
                }
            }
        } else {
            // No policy chosen: the constraint spans both slots, as when it is always added over
            // a flip-flop (the choice that leaves no hold path unconstrained).
            if (verbose())
                rtm_dbg_print("Handling of bypassed FF for hold not configured; adding the constraint over it");
            return false;
        }
    }
    // The victim.
    bool src_is_victim = false;
    const RDG_EDGE *src_edge = get_rdg_edge_of_keeper(src_slot.get_keeper_site(slot_mgr()));
    const RDG_EDGE *dst_edge = get_rdg_edge_of_keeper(dst_slot.get_keeper_site(slot_mgr()));
    // The tests run from hard limits to preferences: HIPI type first, then capacity, then the two
    // kill settings, then setup slack. Branches that choose the destination leave src_is_victim
    // false. As the source's capacity is tested before the destination's, two HIPI ends that can
    // each hold 3 registers make the destination the victim.
    if (!is_hipi(dst_slot)) {
        if (verbose())
            rtm_dbg_print("Destination node is not HIPI, so using src");
        if (!is_hipi(src_slot))
            RTM_INTERNAL_ERROR("Neither src nor dest is vexel_reg: %s => %s", node_name(src).c_str(),
                               node_name(dst).c_str());
        src_is_victim = true;
    } else if (!is_hipi(src_slot) || (src_edge && src_edge->get_reg_capacity() > 1)) {
        if (verbose())
            rtm_dbg_print("Source node is not HIPI or capacity > 1, so using dst as hold victim");
    } else if (dst_edge && dst_edge->get_reg_capacity() >= 2) {
        if (verbose())
            rtm_dbg_print("Dest node has capacity > 1, so using src as hold victim");
        src_is_victim = true;
    } else if (RTM_CFG::RTM_HOLD_ALWAYS_KILL_SRC_SLOT) {
        if (verbose())
            rtm_dbg_print("always kill src slot; src is victim");
        src_is_victim = true;
    } else if (RTM_CFG::RTM_HOLD_ALWAYS_KILL_DST_SLOT) {
        if (verbose())
            rtm_dbg_print("always kill dst slot; dst is victim");
    } else if (!known) {
        if (verbose())
            rtm_dbg_print("WARNING: Failed to get src or dst slack");
        src_is_victim = true;
    } else if (src_info.m_slack < dst_info.m_slack) {
        // The end with less setup slack keeps its register: 100 at the source against 300 at the
        // destination empties the destination. On a tie the source is the victim.
        if (verbose())
            rtm_dbg_print("src slack %d < %d dst: dst is victim", src_info.m_slack, dst_info.m_slack);
    } else {
        if (verbose())
            rtm_dbg_print("src slack %d >= %d dst: src is victim", src_info.m_slack, dst_info.m_slack);
        src_is_victim = true;
    }
    // Copying the victim over the other end is how the choice reaches the caller, whose
    // disabled-slot test, feasibility test and constraint then all work on that single slot.
    if (src_is_victim)
        dst_slot = src_slot;
    else
        src_slot = dst_slot;
    RTM_CHECK_TEXT(src_slot.get_id() == dst_slot.get_id(), "src_slot == dst_slot");
    return true;
}
