// Legality of a retiming run and the checks that guard it: the four legality flags
// (architectural constraints, register power-up values, clock counts, hold failures), the
// post-legalization check, straddling constraints between independent super clock transfers,
// the per-transfer solution check, the slot-map check, the over-capacity dump, and the dynamic
// hold constraints collected once per outer iteration with the hold and architectural violation
// counts.
#include <algorithm>
#include <cinttypes>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/support/cfg/cfg.h"
#include "host/support/gen/gen_profiler.h"
#include "host/support/msg/msg_debug.h"
#include "config/rtm_cfg.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "core/rtm_hold.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "flow/rtm_flow.h"
#include "flow/rtm_flow_edge_blocks.h"
#include "flow/rtm_flow_links.h"
#include "flow/rtm_flow_state.h"
#include "flow/rtm_unload_mgr.h"
#include "graphs/rtm_dual_graph.h"
#include "netlist/rtm_rnl_netlist.h"
#include "restrictions/rtm_clock_legality_check.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "timing/rtm_timing_analysis.h"

namespace {

// The per-edge listing in check_straddlers needs both this and RTM_FLOW_VERBOSE; the warning with
// the total there is printed without either.
bool verbose_enabled() { return MSG_D::debug_level("rtm") >= 2; }

// Calls f(edge) for every live constraint edge in id order.
template <class F>
void for_each_live_edge(const RTM_CONSTRAINT_GRAPH &cg, F &&f)
{
    // The id count is read once before the walk, so an edge that f adds at a higher id would not
    // be visited. Ids whose edge is gone yield null and are skipped, which is why ids and live
    // edges must not be taken as the same number.
    const uint32_t n = cg.get_num_edge_ids();
    for (uint32_t id = 0; id < n; ++id)
        if (const RBF_EDGE *e = cg.get_edge(id))
            f(*e);
}

bool ini_collect_all_hold_failures_first_iteration()
{
    // The static keeps the first answer for the rest of the process, so a later change of the
    // setting has no effect here.
    static const bool s_value = cfg_is_on("rtm_collect_all_hold_failures_first_iteration", false);
    return s_value;
}

std::string edge_text(const RBF_EDGE &e) { return e.to_string(); }

// Bits of a set, highest index first.
std::string bits_text(const ZTL_BOOL_VECTOR &bits)
{
    std::string s;
    // The test reads i before the decrement, so the unsigned index ends cleanly after bit 0 and an
    // empty set gives an empty string. A set of size 3 with only bit 0 set prints as "001".
    for (uint32_t i = bits.size(); i-- > 0;)
        s += bits.at(i) ? '1' : '0';
    return s;
}

} // namespace

// ---------------------------------------------------------------- legality

void RTM_FLOW::check_legality()
{
    // Each of the four flags is settled separately, and one failed check does not stop the
    // following ones. m_legality_check_failed is only ever raised in this method, by whichever
    // check fails; check_post_legalization is where it is cleared.
    GEN_PROFILER profiler("RTM", "check_legality");
    RTM_FLOW_STATE &fs = *m_flow_state;
    const bool limit_reached = m_retiming_limit_reached;
    // A true flag is kept without another scan of the edges. While it is false, each call repeats
    // the scan, even before the retiming limit is reached.
    if (!m_is_depop_legal) {
        m_is_depop_legal = are_architectural_constraints_satisfied();
        if (!m_is_depop_legal) {
            m_legality_check_failed = true;
            rtm_dbg_print("Doing repop");
        }
    }
    // Before the limit is reached only the architectural flag is brought up to date; the power-up,
    // clock-count and hold flags keep whatever they held.
    if (!limit_reached)
        return;
    rtm_dbg_print("Checking legality");

    // Initial conditions.
    if (!RTM_CFG::RTM_ENABLE_INITIAL_CONDITION_ILLEGAL_POF_IF_OFF || fs.cumulative_solution()->is_zero()) {
        m_is_initial_condition_legal = true;
    } else {
        rtm_stat_add(rtm_stat_powerup_legality_calls);
        // The copy is taken before undo_solution runs, because the same moves are needed again as
        // the input of the trial resolution that follows.
        RTM_RETIMING_SOLUTION copy(fs.cumulative_solution()->get_host_node_id(), fs.cumulative_solution()->get_size());
        copy.copy_from(*fs.cumulative_solution());
        undo_solution(copy);
        const RTM_RESOLUTION_RESULT r =
            call_one_iteration_resolution(copy, !RTM_CFG::RTM_ENABLE_FINAL_RESOLUTION, true, false);
        // Any status other than success counts as a power-up failure. The clearing, slot
        // conversion and analysis refresh below run only after a success.
        if (r.status != RTM_RESOLUTION_SUCCESS) {
            m_is_initial_condition_legal = false;
            m_legality_check_failed = true;
            rtm_dbg_print("Initial conditions failed legality check");
            rtm_stat_add(rtm_stat_powerup_legality_call_failures);
        } else {
            m_is_initial_condition_legal = true;
            // The order matters here: the slot conversion comes before refresh_analysis, so the
            // analysis is refreshed on the converted netlist and not on the one before it.
            rtm_link_resolution_clear(*fs.resolution());
            rtm_link_do_hipi_conversion(*fs.tdb_netlist_mgr());
            refresh_analysis();
        }
    }

    // Clock count.
    if (!RTM_CFG::RTM_ENABLE_CLOCK_COUNT_RESTRICTIONS || fs.is_in_early_rtm()) {
        m_is_clock_count_legal = true;
    } else if (!RTM_CFG::RTM_ENABLE_CLOCK_COUNT_RESTRICTIONS_PX7) {
        rtm_dbg_print("Clock count restrictions is enabled, but not for this device");
        m_is_clock_count_legal = true;
    } else if (fs.m_clock_legality_check) {
        // The optional unload manager brackets the check: reload before run, unload after it. A
        // new early exit between the two calls would leave the pair unbalanced.
        if (fs.m_unload_mgr)
            fs.m_unload_mgr->reload_if_necessary("pre-clock-legality");
        const bool overuse = fs.m_clock_legality_check->run(*fs.cumulative_solution());
        if (fs.m_unload_mgr)
            fs.m_unload_mgr->unload_if_necessary("post-clock-legality");
        rtm_stat_add(rtm_stat_clock_legality_calls);
        if (overuse) {
            rtm_dbg_print("CLOCK_COUNT: detected overuse");
            rtm_stat_add(rtm_stat_clock_legality_call_failures);
            m_is_clock_count_legal = false;
            m_legality_check_failed = true;
        } else {
            rtm_dbg_print("CLOCK_COUNT: no overuse");
            m_is_clock_count_legal = true;
        }
    } else {
        // Without a checker object no overuse can be established, so the flag is set to legal.
        m_is_clock_count_legal = true;
    }

    // Hold.
    if (RTM_CFG::RTM_HOLD_DISABLE_DYNAMIC_CONSTRAINTS || fs.is_in_early_rtm() || RTM_CFG::RTM_RELAX_HOLD_CONSTRAINTS) {
        m_is_hold_legal = true;
    } else if (!m_hold_collected_this_iteration) {
        rtm_dbg_print("Didn't attempt to collect hold constraints last iteration");
        m_is_hold_legal = false;
        m_legality_check_failed = true;
    } else if (m_num_hold_constraints_added != 0) {
        rtm_dbg_print("HOLD: Added %d hold constraints; trying again", m_num_hold_constraints_added);
        rtm_stat_add(rtm_stat_dyn_hold_call_failures);
        m_legality_check_failed = true;
        m_is_hold_legal = false;
    } else {
        rtm_dbg_print("HOLD: Added zero hold constraints; no hold failures");
        // Zero additions speaks only of new constraints; edges already in the graph may still be
        // violated. With this setting they are counted as well, and the null solution makes the
        // count use the edge weights as they stand. One violated hold edge or an architectural
        // deficit of 1 is enough to fail.
        if (RTM_CFG::RTM_HOLD_ALWAYS_COLLECT_DYNAMIC_CONSTRAINTS) {
            uint32_t h = 0;
            int32_t a = 0;
            count_hold_and_arch_violations(h, a, nullptr, false);
            if (h > 0 || a > 0) {
                rtm_dbg_print("HOLD: still have failing %d hold / %d arch constraints", static_cast<int>(h), a);
                m_legality_check_failed = true;
                m_is_hold_legal = false;
            } else {
                rtm_dbg_print("HOLD: no failing hold/arch constraints");
                m_is_hold_legal = true;
            }
        } else {
            m_is_hold_legal = true;
        }
        // The collection found the retiming's hold fixed: no new failure, none left.
        if (m_is_hold_legal)
            rtm_stat_add(rtm_stat_dyn_hold_fixed);
    }
}

// Scans the stored weights of basic and architectural edges and accepts only a count of zero. It
// counts edges, not missing registers: weights of -1 and -3 add one each, unlike the deficit
// summed in count_hold_and_arch_violations.
bool RTM_FLOW::are_architectural_constraints_satisfied()
{
    RTM_FLOW_STATE &fs = *m_flow_state;
    const RTM_DUAL_GRAPH &dg = *fs.dual_graph();
    int count = 0;
    for_each_live_edge(*fs.constraint_graph(), [&](const RBF_EDGE &e) {
        const int type = e.get_type();
        if ((type != RBF_EDGE::BASIC && type != RBF_EDGE::ARCHITECTURAL) || e.get_stored_weight() >= 0)
            return;
        // The slot and atom lookups serve the message alone, so their assertions can fire only
        // with the verbose setting on; the count is the same either way.
        if (RTM_CFG::RTM_DEPOPULATION_VERBOSE_DEBUG) {
            const RDG_EDGE_ID rdg_edge_id = e.get_edge1();
            RTM_ASSERT(rdg_edge_id != RDG_INVALID_EDGE_ID);
            const RDG_EDGE &rdg_edge = dg.get_edge(rdg_edge_id);
            const RTM_HIPI_SLOT slot =
                fs.hipi_slot_mgr()->get_slot_from_slot_id(static_cast<int>(rdg_edge.get_hipi_slot_id()));
            const CDB_ATOM_NODE *atom = slot.get_atom_node(*fs.hipi_slot_mgr());
            RTM_ASSERT(atom != nullptr);
            rtm_dbg_print("Unsatisfied constraint %d -> %d, rdg edge %d: %s", static_cast<int>(e.get_src_node_id()),
                          static_cast<int>(e.get_dst_node_id()), rdg_edge_id, atom->get_string_hpath().c_str());
        }
        ++count;
    });
    rtm_dbg_print("RTM_FLOW: Total of %d unsatisfied architecture or basic constraints", count);
    return count == 0;
}

// Closes a legalization by insisting on its result: violated basic or architectural edges are an
// internal error here, where check_legality merely records them. If the architectural flag is
// already true the edges are not scanned again, and the failure flag is cleared without looking at
// the other three legality flags.
void RTM_FLOW::check_post_legalization()
{
    rtm_dbg_print("Post-legalization check");
    if (!m_is_depop_legal) {
        if (!are_architectural_constraints_satisfied())
            RTM_INTERNAL_ERROR("are_architectural_constraints_satisfied()");
        m_is_depop_legal = true;
    }
    m_legality_check_failed = false;
}

// An edge straddles when its two end nodes share no super clock transfer. Transfers solved apart
// could then move the two ends without regard to the edge between them, so both ends are made
// unmovable.
void RTM_FLOW::check_straddlers()
{
    GEN_PROFILER profiler("RTM", "check_straddlers");
    RTM_FLOW_STATE &fs = *m_flow_state;
    RTM_CONSTRAINT_GRAPH *cg = fs.constraint_graph();
    // Without super clock transfers (no timing analysis assigned them) nothing is solved apart.
    if (cg == nullptr || fs.dual_graph() == nullptr || cg->get_num_superct() == 0)
        return;
    const RDG_NODE_ID host = fs.dual_graph()->get_host_node_id();
    RTM_ASSERT(host != RDG_INVALID_NODE_ID);
    // The pairs are gathered first and acted on after the walk, since adding unmovable constraints
    // changes the same graph that is being walked.
    std::vector<std::pair<uint32_t, uint32_t>> straddlers;
    for_each_live_edge(*cg, [&](const RBF_EDGE &e) {
        if (e.get_type() == RBF_EDGE::DISABLED)
            return;
        const uint32_t src = e.get_src_node_id(), dst = e.get_dst_node_id();
        // Edges at the host node are left out, so the host itself is never pinned by this check.
        if (static_cast<RDG_NODE_ID>(src) == host || static_cast<RDG_NODE_ID>(dst) == host)
            return;
        const ZTL_BOOL_VECTOR a = cg->get_super_cts_of_rdg_node(static_cast<int32_t>(src));
        const ZTL_BOOL_VECTOR b = cg->get_super_cts_of_rdg_node(static_cast<int32_t>(dst));
        bool common = false;
        // Membership is compared bit by bit up to the shorter set, stopping at the first match.
        // Sets {0, 2} and {2, 3} meet at 2 and pass; {0, 2} and {1} have nothing in common and
        // make the edge a straddler, as does an empty set on either side.
        for (uint32_t i = 0; i < a.size() && i < b.size() && !common; ++i)
            common = a.at(i) && b.at(i);
        if (common)
            return;
        if (RTM_CFG::RTM_FLOW_VERBOSE && verbose_enabled())
            rtm_dbg_print("Straddling edge: %s (%d vs %d) [%s vs %s]", edge_text(e).c_str(),
                          static_cast<int>(cg->get_super_ct_of_rdg_node(src)),
                          static_cast<int>(cg->get_super_ct_of_rdg_node(dst)),
                          bits_text(cg->get_relevant_cts(src)).c_str(), bits_text(cg->get_relevant_cts(dst)).c_str());
        straddlers.emplace_back(src, dst);
    });
    for (const auto &[src, dst] : straddlers) {
        // A node on several straddling edges comes up once for each of them, and the calls are
        // repeated for it. The don't-touch mark needs its manager to exist; the unmovable
        // constraint is added regardless.
        for (uint32_t node : {src, dst}) {
            if (fs.m_dont_touch_mgr)
                fs.m_dont_touch_mgr->add_rdg_node_dont_touch_bit35(static_cast<RDG_NODE_ID>(node));
            cg->add_node_unmovable_constraint(static_cast<RDG_NODE_ID>(node));
        }
    }
    if (!straddlers.empty())
        rtm_dbg_print("Warning: Found %d constrainted that straddler SCTs", static_cast<int>(straddlers.size()));
}

// Recomputes each relevant edge weight under the given solution and asserts that none is negative.
// Disabled edges and those with a relaxed weight are exempt, and setup edges count only as far as
// the targets demand.
void RTM_FLOW::verify_solution_constraints(const RTM_SLACK_VEC &targets, const RTM_RETIMING_SOLUTION &solution)
{
    bool failed = false;
    for_each_live_edge(*m_flow_state->constraint_graph(), [&](const RBF_EDGE &e) {
        if (e.get_type() == RBF_EDGE::DISABLED || e.has_relaxed_weight())
            return;
        // A setup edge tied to one super clock transfer binds only if its slack is below that
        // transfer's target. Setup edges for all clock transfers skip this filter and are checked
        // like the remaining types. A transfer index beyond the targets has nothing to compare
        // with, so its edge is passed over.
        if (e.is_setup() && e.get_super_ct() != RBF_EDGE::ALL_CLOCK_TRANSFERS) {
            const uint32_t s = static_cast<uint32_t>(e.get_super_ct());
            if (s >= targets.size())
                return;
            const RTM_SLACK &t = targets[s];
            // Slack and target are fractions, compared by cross-multiplying in 64 bits to avoid
            // rounding; a divisor below 2 counts as 1. With a target of 2, a slack of 3 over 2
            // gives 3 * 1 < 2 * 2, so the edge is checked. A slack of 5 over 2 gives 5 < 4, which
            // is false, and the edge is skipped.
            const int64_t d = e.get_slack_divisor() >= 2 ? static_cast<int64_t>(e.get_slack_divisor()) : 1;
            const int64_t td = t.m_divisor >= 2 ? t.m_divisor : 1;
            if (!(static_cast<int64_t>(e.get_slack_value()) * td < d * static_cast<int64_t>(t.m_value)))
                return;
        }
        // Retiming changes an edge weight by the source node's value minus the destination node's.
        // A weight of 1 with values 0 at the source and 2 at the destination becomes -1 and fails.
        const int32_t w = e.get_weight() + solution[e.get_src_node_id()] - solution[e.get_dst_node_id()];
        if (w < 0) {
            rtm_dbg_print("WARNING: failed constraint: new weight: %d; %s", w, edge_text(e).c_str());
            failed = true;
        }
    });
    // The assertion waits until the walk is over, so that every failed constraint has been printed
    // by then.
    RTM_ASSERT(!failed);
}

// Checks that the anchor-to-keeper and keeper-to-anchor maps of the slot manager are inverses, by
// following them from each netlist node and demanding a return to the start. A broken round trip
// is an internal error. Nodes that are neither a keeper site nor mapped to one pass unchecked.
void RTM_FLOW::check_slot_maps()
{
    RTM_FLOW_STATE &fs = *m_flow_state;
    const RTM_HIPI_SLOT_MGR &mgr = *fs.hipi_slot_mgr();
    const RTM_RNL_NETLIST &view = *fs.rnl_netlist();
    for (int id = 0; id < view.get_node_count(); ++id) {
        const RNL_NODE n = view.get_node(id);
        if (n.is_null())
            continue;
        const RNL_NODE k = mgr.get_keeper_site_of_anchor(n);
        // A node that is a keeper site and also has one as an anchor must be its own partner in
        // both maps. This case comes first because such a node would also satisfy the keeper
        // branch below, which does not demand that the two be the same node.
        if (!k.is_null() && mgr.is_node_keeper_site(k) && mgr.is_node_keeper_site(n)) {
            const RNL_NODE slot = mgr.get_anchor_of_keeper_site(n);
            if (slot.is_null())
                RTM_INTERNAL_ERROR("slot != nullptr");
            if (!(slot == n))
                RTM_INTERNAL_ERROR("node == slot");
            if (k.is_null())
                RTM_INTERNAL_ERROR("keeper != nullptr");
            if (!(k == n))
                RTM_INTERNAL_ERROR("node == keeper");
            continue;
        }
        // From a pure keeper site the trip goes to its anchor and back to the keeper.
        if (mgr.is_node_keeper_site(n)) {
            const RNL_NODE slot = mgr.get_anchor_of_keeper_site(n);
            if (slot.is_null())
                RTM_INTERNAL_ERROR("slot != nullptr");
            const RNL_NODE keeper = mgr.get_keeper_site_of_anchor(slot);
            if (keeper.is_null())
                RTM_INTERNAL_ERROR("keeper != nullptr");
            if (!(keeper == n))
                RTM_INTERNAL_ERROR("node == keeper");
        } else if (!k.is_null() && mgr.is_node_keeper_site(k)) {
            const RNL_NODE keeper = mgr.get_keeper_site_of_anchor(n);
            if (keeper.is_null())
                RTM_INTERNAL_ERROR("keeper != nullptr");
            if (!mgr.is_node_keeper_site(keeper))
                RTM_INTERNAL_ERROR("is_node_keeper_site(keeper)");
            const RNL_NODE slot = mgr.get_anchor_of_keeper_site(keeper);
            if (slot.is_null())
                RTM_INTERNAL_ERROR("slot != nullptr");
            if (!(slot == n))
                RTM_INTERNAL_ERROR("node == slot");
        }
    }
}

void RTM_FLOW::dump_over_capacity_registers()
{
    RTM_FLOW_STATE &fs = *m_flow_state;
    // Nothing is printed with a base register count below 1, and an early run stays quiet unless
    // its own verbose setting is on.
    if (RTM_CFG::RTM_BASE_NUM_REG_PER_NODE < 1 || (fs.is_in_early_rtm() && !RTM_CFG::RTM_EARLY_RETIMER_VERBOSE))
        return;
    rtm_dbg_print("Dump of over-capacity registers:");
    const RTM_DUAL_GRAPH &dg = *fs.dual_graph();
    const RTM_RETIMING_SOLUTION &r = *fs.cumulative_solution();
    const RTM_HIPI_SLOT_MGR &mgr = *fs.hipi_slot_mgr();
    for (uint32_t id = 0; id < dg.get_num_edges(); ++id) {
        const RDG_EDGE &e = dg.get_edge(static_cast<RDG_EDGE_ID>(id));
        // A negative node id stands for no node and contributes 0, which also keeps it from being
        // used as an index into the solution.
        const int64_t rs = e.get_src_node_id() >= 0 ? r[e.get_src_node_id()] : 0;
        const int64_t rd = e.get_dst_node_id() >= 0 ? r[e.get_dst_node_id()] : 0;
        // An edge with 1 register, a source value of 1 and a destination value of 0 ends up with 2
        // and is listed. One with 0 registers and the values reversed ends up with -1 and is
        // listed too.
        const int64_t count = static_cast<int64_t>(e.get_reg_count()) + rs - rd;
        if (count != 0 && count != 1) {
            // The count is signed: a register deficit prints as a negative count.
            const RTM_HIPI_SLOT slot = mgr.get_slot_from_slot_id(static_cast<int>(e.get_hipi_slot_id()));
            rtm_dbg_print("%" PRId64 " reg at %s", count, slot.get_string(mgr).c_str());
        }
    }
}

// ---------------------------------------------------------------- hold

void RTM_FLOW::collect_hold_constraints()
{
    // At most one collection runs while the flag is set; a repeated call returns early and leaves
    // the count of the first one in place for check_legality.
    if (m_hold_collected_this_iteration) {
        rtm_dbg_print("HOLD: already collecting hold constraints this iteration; skipping");
        return;
    }
    RTM_TIMING_ANALYSIS &ta = *m_flow_state->timing_analysis();
    rtm_dbg_print("HOLD: Checking for hold failures (global iter %d)", m_global_iteration);
    rtm_stat_add(rtm_stat_dyn_hold_calls);
    if (RTM_CFG::RTM_UNION_SETUP_HOLD) {
        // With always-collect off, all failures are requested every time. With it on, they are
        // requested only in global iteration 1, and then only if the first-iteration setting is on
        // as well.
        const bool collect_all = !RTM_CFG::RTM_HOLD_ALWAYS_COLLECT_DYNAMIC_CONSTRAINTS ||
                                 (ini_collect_all_hold_failures_first_iteration() && m_global_iteration == 1);
        rtm_link_add_hold_constraints(ta, collect_all);
    } else {
        // Without the union setting, hold and setup get an analysis each: this one asks for hold
        // alone, the one further down for setup alone.
        rtm_link_perform_timing_analysis(ta, nullptr, false, false, false, true, false);
    }
    // The number is read before the separate setup analysis runs, so that it belongs to the hold
    // pass.
    const int32_t n = rtm_link_num_constraints_added(ta);
    m_num_hold_constraints_added = n;
    if (n > 0)
        rtm_stat_add(rtm_stat_dyn_hold_added, static_cast<uint64_t>(n));
    rtm_dbg_print("HOLD: Added %d hold constraints", n);
    // This statistic counts collections that found something, while the one above sums the
    // constraints: a collection adding 5 raises them by 1 and 5.
    if (n > 0)
        rtm_stat_add(rtm_stat_dyn_hold_call_failures);
    if (!RTM_CFG::RTM_UNION_SETUP_HOLD)
        rtm_link_perform_timing_analysis(ta, nullptr, false, false, true, false, false);
    m_hold_collected_this_iteration = true;
}

// Hold violations are counted per edge, architectural ones by the number of registers missing.
// With a solution the weights are shifted by it first; with null they are taken as they are. Both
// outputs are overwritten, whatever they held on entry.
void RTM_FLOW::count_hold_and_arch_violations(uint32_t &hold_count, int32_t &arch_deficit,
                                              const RTM_RETIMING_SOLUTION *solution, bool print)
{
    RTM_FLOW_STATE &fs = *m_flow_state;
    hold_count = 0;
    arch_deficit = 0;
    const int32_t b = RTM_CFG::RTM_BASE_NUM_REG_PER_NODE;
    if (print)
        rtm_dbg_print("Hold constraints violated:");
    const RTM_DUAL_GRAPH &dg = *fs.dual_graph();
    const RTM_HIPI_SLOT_MGR &mgr = *fs.hipi_slot_mgr();
    auto name_of = [&](int32_t rdg_edge_id, const char *what) -> std::string {
        // Edge id -1 marks an absent end and gives an empty name; a valid edge whose slot has no
        // node is an internal error.
        if (rdg_edge_id == -1)
            return std::string();
        const RDG_EDGE &e = dg.get_edge(rdg_edge_id);
        const RNL_NODE node = mgr.get_slot_from_slot_id(static_cast<int>(e.get_hipi_slot_id())).get_slot_node(mgr);
        if (node.is_null())
            RTM_INTERNAL_ERROR("%s", what);
        return rnl_node_name(node, *mgr.get_rnl_netlist());
    };
    // What an edge adds to the two counts; false when it adds nothing.
    auto violation = [&](const RBF_EDGE &e, int64_t &holds, int64_t &deficit) {
        const int type = e.get_type();
        if (type == RBF_EDGE::DISABLED)
            return false;
        int32_t w = e.get_weight();
        if (solution)
            w += (*solution)[e.get_src_node_id()] - (*solution)[e.get_dst_node_id()];
        // An architectural edge must hold min(b, c) - 1 registers, or 0 when its capacity c is
        // below 2. For b = 4 and c = 3 the need is 2, so a weight of 0 adds 2 to the deficit and a
        // weight of -1 adds 3. With b below 2 no deficit is ever added.
        if (b >= 2 && type == RBF_EDGE::ARCHITECTURAL) {
            const RDG_EDGE_ID rdg_edge_id = e.get_edge1();
            RTM_ASSERT(rdg_edge_id != RDG_INVALID_EDGE_ID);
            const int c = dg.get_edge(rdg_edge_id).get_reg_capacity();
            const int32_t need = c >= 2 ? std::min(b - 1, c - 1) : 0;
            if (w >= need)
                return false;
            deficit += need - w;
            return true;
        }
        // Only the sign matters for hold: a weight of -3 still adds a single violation.
        if (RBF_EDGE::is_hold(type) && w < 0) {
            ++holds;
            return true;
        }
        return false;
    };
    const RTM_CONSTRAINT_GRAPH &cg = *fs.constraint_graph();
    int64_t holds = 0, deficit = 0;
    // Without the listing, the counts are sums over the edges: blocks of edge ids on the threads
    // ("rtm_parallel_edge_scans" off: one walk on the calling thread; verify: both, with an
    // internal error on a difference).
    const std::string how = print ? std::string("off") : cfg_get_value("rtm_parallel_edge_scans");
    if (how == "off" || how == "verify") {
        for_each_live_edge(cg, [&](const RBF_EDGE &e) {
            if (!violation(e, holds, deficit) || !print)
                return;
            std::ostringstream os;
            e.print(os, false, fs.constraint_graph()->get_edge_info());
            rtm_dbg_print("    %s: %s -> %s", os.str().c_str(), name_of(e.get_edge1(), "rnl_node1").c_str(),
                          name_of(e.get_edge2(), "rnl_node2").c_str());
        });
    }
    if (how != "off") {
        const uint32_t n = cg.get_num_edge_ids();
        // Each block has its own pair of sums, so the threads share no counter and need no lock.
        // The pairs are added up once the blocks are done; as integer sums they do not depend on
        // how the ids were divided.
        std::vector<std::pair<int64_t, int64_t>> sums(rtm_edge_scan_blocks(n), {0, 0});
        rtm_for_edge_scan_blocks(n, [&](uint32_t k, uint32_t begin, uint32_t end) {
            for (uint32_t id = begin; id < end; ++id)
                if (const RBF_EDGE *e = cg.get_edge(id))
                    violation(*e, sums[k].first, sums[k].second);
        });
        int64_t h = 0, d = 0;
        for (const auto &[bh, bd] : sums) {
            h += bh;
            d += bd;
        }
        if (how == "verify" && (h != holds || d != deficit))
            RTM_INTERNAL_ERROR("violations counted on the threads: %" PRId64 " hold, %" PRId64
                               " architectural deficit; in order: %" PRId64 ", %" PRId64,
                               h, d, holds, deficit);
        holds = h;
        deficit = d;
    }
    // The sums stay in 64 bits until here and are narrowed only for the two outputs.
    hold_count = static_cast<uint32_t>(holds);
    arch_deficit = static_cast<int32_t>(deficit);
}
