// Pipelining of critical timing paths (RTM_ENABLE_FF_OF_ALL_TIMING_CONSTRAINTS): a failing setup
// constraint that blocks a super clock transfer gets one new register in an empty slot in the
// middle of its path, the constraints the register makes obsolete are relaxed (basic constraints
// of its site, setup constraints found by a levelled search around it), and the broken path is
// recorded for the recommendations and the stop explanation.
#include <algorithm>
#include <climits>
#include <limits>
#include <set>

#include "host/timing/tdb/tdb_netlist.h"
#include "host/timing/tdc/tdc_accessories.h"
#include "config/rtm_cfg.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "fast_forward/rtm_ffc.h"
#include "flow/rtm_flow_state.h"
#include "graphs/rtm_constraint_graph_long_path.h"
#include "device/rtm_corner_mgr.h"
#include "graphs/rtm_dual_graph.h"
#include "graphs/rtm_ea_traversal.h"
#include "netlist/rtm_rnl_netlist.h"
#include "reports/rtm_chain.h"
#include "reports/rtm_report.h"
#include "resolution/rtm_resolution.h"
#include "solver/rtm_nc_analyzer.h"
#include "solver/rtm_retiming_solution.h"
#include "restrictions/rtm_skip.h"
#include "solver/rtm_scc.h"

namespace {

bool pipeline_verbose() { return RTM_CFG::RTM_ENABLE_FF_OF_ALL_TIMING_CONSTRAINTS_VERBOSE; }

// Registers on a dual-graph edge under the cumulative solution.
int32_t registers_on(const RDG_EDGE &d, const RTM_RETIMING_SOLUTION &r)
{
    // An edge without a node on one side takes 0 as that side's retiming value. For example, a
    // stored count of 1 with a source value of 0 and a destination value of 1 gives 1 + 0 - 1 = 0,
    // so the edge is empty under the solution.
    const int32_t src = d.get_src_node_id() == RDG_INVALID_NODE_ID ? 0 : r[static_cast<size_t>(d.get_src_node_id())];
    const int32_t dst = d.get_dst_node_id() == RDG_INVALID_NODE_ID ? 0 : r[static_cast<size_t>(d.get_dst_node_id())];
    return d.get_reg_count() + src - dst;
}

} // namespace

// Despite its name this serves both ends: second selects the constraint's second edge. A null node
// results from an id outside the dual graph or a slot that does not exist, and can_break_long_path
// depends on that to recognise a self-timing constraint.
RNL_NODE RTM_FFC::keeper_site_of_edge1(const RBF_EDGE &edge, bool second) const
{
    const int32_t id = second ? edge.get_edge2() : edge.get_edge1();
    const RTM_DUAL_GRAPH &dg = *m_flow_state.dual_graph();
    if (id < 0 || static_cast<uint32_t>(id) >= dg.get_num_edges())
        return RNL_NODE();
    const RDG_EDGE &d = dg.get_edge(static_cast<RDG_EDGE_ID>(id));
    const RTM_HIPI_SLOT slot = m_flow_state.hipi_slot_mgr()->get_slot_from_slot_id(static_cast<int>(d.get_hipi_slot_id()));
    if (slot.get_id() == RTM_HIPI_SLOT::INVALID_SLOT_ID)
        return RNL_NODE();
    return slot.get_keeper_site(*m_flow_state.hipi_slot_mgr());
}

// Returns the clock ids of the node in ascending order without repeats, so a size above 1 means
// really different clocks. A node without a timing-netlist counterpart gives an empty list, which
// can_break_long_path treats as nothing to compare.
std::vector<int> RTM_FFC::clock_domains(RNL_NODE node) const
{
    std::vector<int> ids;
    const TDB_NODE *tdb = m_flow_state.rnl_netlist() ? m_flow_state.rnl_netlist()->get_tdb_node(node) : nullptr;
    if (tdb != nullptr)
        tdc_get_clock_util()->get_clocks_of_node(tdb, ids);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

void RTM_FFC::describe_unbreakable_edge(const RBF_EDGE &edge, const RTM_NC_ENTRY_PATH &path)
{
    add_flow_warning(" %s", edge.to_string().c_str());
    for (const RTM_NC_PATH_ENTRY &entry : path)
        add_flow_warning("  %s", entry.has_node() && m_flow_state.rnl_netlist()
                                     ? rnl_node_name(entry.m_rnl_node, *m_flow_state.rnl_netlist()).c_str()
                                     : "(no node)");
}

// Decides whether the failing constraint may be handed to the path-breaking step, and warns with
// the reason for most refusals. The tests establish what pipeline_critical_path later checks: a
// register at one end to serve as template, and at least one empty slot on the path. With the
// delay option set, a reducible delay is required instead and the clock and slot tests are passed
// over.
bool RTM_FFC::can_break_long_path(RBF_EDGE &edge, int nc_type)
{
    // A constraint that is not a setup constraint, or whose stored weight is zero or more, is
    // turned down without a warning.
    if (!edge.is_setup() || edge.get_stored_weight() >= 0)
        return false;
    if (nc_type == RTM_CHAIN::NONE_TYPE || nc_type == RTM_CHAIN::PATH_LIMIT_TYPE) {
        add_flow_warning("Warning: We hit a %s critical chain on superct %d, which long-path breaking cannot fix",
                         nc_type == RTM_CHAIN::NONE_TYPE ? "None-Type" : "Path Limit", edge.get_super_ct());
        return false;
    }
    const RNL_NODE src = keeper_site_of_edge1(edge, false);
    RTM_CHECK_TEXT(!src.is_null(), "src_keeper_site");
    const RNL_NODE dst = keeper_site_of_edge1(edge, true);
    // A missing destination site is an expected case and gets a warning, whereas a missing source
    // site fails the check above.
    if (dst.is_null()) {
        add_flow_warning("Warning: We encountered a self-timing rbf edge (id = %d), which we don't know how to deal with",
                         edge.get_id());
        add_flow_warning(" Self-timing constraint attached to tdb node %s",
                         rnl_node_name(src, *m_flow_state.rnl_netlist()).c_str());
        return false;
    }
    RTM_NC_ENTRY_PATH path;
    analyzer().find_path_of_rbf_edge(&edge, path, false);
    if (RTM_CFG::RTM_ENABLE_FF_OF_ALL_TIMING_CONSTRAINTS_USING_DELAYS) {
        // The delay variant needs a delay on the path to take away, not an empty slot.
        if (find_max_delay_edge(path).first == nullptr) {
            rtm_dbg_print("Could not find edge to adjust delays on");
            return false;
        }
        return !broken_path_limit_reached();
    }
    // One register among the two ends is enough. pipeline_critical_path prefers the source and
    // falls back on the destination.
    if (!src.is_reg_or_latch() && !dst.is_reg_or_latch()) {
        add_flow_warning("Warning: We want to pipeline rbf edge id=%d, but neither the src nor dst of the constraint is "
                         "a regsiter, so there's no template to use when building the pipeline reg. Edge looks like "
                         "this:",
                         edge.get_id());
        describe_unbreakable_edge(edge, path);
        return false;
    }
    const std::vector<int> src_domains = src.is_reg_or_latch() ? clock_domains(src) : std::vector<int>();
    const std::vector<int> dst_domains = dst.is_reg_or_latch() ? clock_domains(dst) : std::vector<int>();
    // An end that is not a register has an empty list and passes. After this loop both lists hold
    // at most one clock, which is why comparing their first entries below is sufficient.
    for (int side = 0; side < 2; ++side) {
        const std::vector<int> &domains = side == 0 ? src_domains : dst_domains;
        if (domains.size() <= 1)
            continue;
        add_flow_warning(side == 0 ? "Warning: We want to pipeline rbf edge id=%d, but the src register is driven by "
                                     "multiple domains! Confusing. Edge looks like this:"
                                   : "Warning: We want to pipeline rbf edge id=%d, but the dst register is driven by "
                                     "multiple domains! Confusing. Edge looks like this:",
                         edge.get_id());
        describe_unbreakable_edge(edge, path);
        add_flow_warning(" Domains seen:");
        for (int d : domains)
            add_flow_warning("  clock %d", d);
        return false;
    }
    // The domains are compared when both ends have one; with a single known domain there is
    // nothing to contradict.
    if (!src_domains.empty() && !dst_domains.empty() && src_domains[0] != dst_domains[0]) {
        add_flow_warning("Warning: We want to pipeline rbf edge id=%d, but the src register and dst register are driven "
                         "by different domains. Code doesn't currently handle this. Edge looks like this:",
                         edge.get_id());
        describe_unbreakable_edge(edge, path);
        add_flow_warning(" Src domain is %d", src_domains[0]);
        add_flow_warning(" Dst domain is %d", dst_domains[0]);
        return false;
    }
    if (find_available_slots(path).empty()) {
        add_flow_warning("Warning: We found a critical timing path we'd like to pipeline, but there are no empty slots "
                         "along the path. rbf edge id=%d, edge looks like this:",
                         edge.get_id());
        describe_unbreakable_edge(edge, path);
        return false;
    }
    // The limit is tested last, so its warning appears just for constraints that could otherwise
    // have been broken.
    return !broken_path_limit_reached();
}

// True once the number of recorded paths has come up to the configured maximum. With a maximum of
// 3, two recorded paths leave room for a third, and three stop further breaking.
// record_broken_path checks the same bound, so this test has to come before a path is broken.
bool RTM_FFC::broken_path_limit_reached()
{
    if (static_cast<int64_t>(m_flow_state.constraint_graph()->get_broken_long_paths()->count_paths()) <
        RTM_CFG::RTM_MAX_BROKEN_TIMING_CONSTRAINTS)
        return false;
    add_flow_warning("Warning: We found a timing constraint that long-path breaking could fix, but we've hit the "
                     "limit from ini rtm_max_broken_timing_constraints");
    return true;
}

// Lists, in path order, the slots strictly between the two ends that can take one more register.
// The order matters because pipeline_critical_path picks the middle entry of the list.
std::vector<int> RTM_FFC::find_available_slots(const RTM_NC_ENTRY_PATH &path) const
{
    std::vector<int> slots;
    const RTM_HIPI_SLOT_MGR &mgr = *m_flow_state.hipi_slot_mgr();
    const RTM_DUAL_GRAPH &dg = *m_flow_state.dual_graph();
    const RTM_RETIMING_SOLUTION &r = *m_flow_state.cumulative_solution();
    // The first and last entries are the constraint's ends and are left out: a path of five
    // entries examines indices 1, 2 and 3. Writing the bound as i + 1 < size, and not i < size -
    // 1, avoids unsigned wrap-around on an empty path.
    for (size_t i = 1; i + 1 < path.size(); ++i) {
        const RNL_NODE node = path[i].m_rnl_node;
        RTM_CHECK_TEXT(!node.is_null(), "node");
        if (!mgr.is_node_keeper_site(node))
            continue;
        const int anchor = mgr.get_anchor_id_of_keeper(node);
        RTM_CHECK_TEXT(anchor >= 0, "anchor");
        const RTM_HIPI_SLOT slot = mgr.get_slot_from_slot_id(anchor);
        if (slot.get_id() == RTM_HIPI_SLOT::INVALID_SLOT_ID)
            continue;
        const RDG_EDGE_ID e = dg.get_rdg_edge_id_of_slot_id(slot.get_id());
        if (e == RDG_INVALID_EDGE_ID)
            continue;
        const RDG_EDGE &d = dg.get_edge(e);
        // Emptiness is judged under the cumulative solution and not by the stored count, since
        // retiming may have moved a register in or out. add_pipeline_register checks the same two
        // conditions again.
        if (registers_on(d, r) != 0 || d.get_reg_capacity() < 1)
            continue;
        // An FF slot that has either of these companion slots is not offered as a place for the
        // new register.
        if (slot.get_type() == RTM_NODE_TYPE_FF && (slot.get_qfbk_slot(mgr).get_id() != RTM_HIPI_SLOT::INVALID_SLOT_ID ||
                                                    slot.get_ce_loop_slot(mgr).get_id() != RTM_HIPI_SLOT::INVALID_SLOT_ID))
            continue;
        slots.push_back(slot.get_id());
    }
    return slots;
}

// Breaks a setup path by putting one register into the middle one of its free slots and then
// recording the path. can_break_long_path should have accepted the constraint first: this function
// checks for a free slot and a register end but does not report a shortage gracefully. The
// constraint must belong to one specific clock transfer, because relax_timing_constraints matches
// on that transfer.
void RTM_FFC::pipeline_critical_path(RBF_EDGE &edge, int nc_type, const RTM_NEGATIVE_CYCLE &cycle,
                                     const RTM_NC_ENTRY_PATH_LIST &cycle_paths)
{
    RTM_CHECK_TEXT(RTM_CFG::RTM_ENABLE_FF_OF_ALL_TIMING_CONSTRAINTS, "RTM_CFG::RTM_ENABLE_FF_OF_ALL_TIMING_CONSTRAINTS");
    RTM_CHECK_TEXT(edge.is_setup(), "fixup_edge->is_setup()");
    RTM_CHECK_TEXT(edge.get_super_ct() != RBF_EDGE::ALL_CLOCK_TRANSFERS, "superct != RBF_EDGE::ALL_CLOCK_TRANSFERS");
    RTM_NC_ENTRY_PATH path;
    analyzer().find_path_of_rbf_edge(&edge, path, false);
    rtm_dbg_print("GOING TO FIX THE FOLLOWING EDGE:");
    for (const RTM_NC_PATH_ENTRY &entry : path)
        rtm_dbg_print("   %s", entry.has_node() ? rnl_node_name(entry.m_rnl_node, *m_flow_state.rnl_netlist()).c_str()
                                                : "(no node)");
    const std::vector<int> slots = find_available_slots(path);
    RTM_CHECK_TEXT(!slots.empty(), "!available_slots.empty()");
    // Integer division picks the middle by position in the list, not by delay: one slot gives
    // index 0, four give 2 and five give 2. A non-empty list keeps the index in range.
    const size_t selection = slots.size() / 2;
    RTM_CHECK_TEXT(selection < slots.size(), "selection_index < available_slots.size()");
    const RTM_DUAL_GRAPH &dg = *m_flow_state.dual_graph();
    const RDG_EDGE_ID d = dg.get_rdg_edge_id_of_slot_id(slots[selection]);
    // The template register: the source's register, else the destination's.
    RDG_EDGE_ID template_reg = RDG_INVALID_EDGE_ID;
    // What is passed on as the template is the dual-graph edge holding the register, so the
    // constraint's own edge id can be used directly.
    if (keeper_site_of_edge1(edge, false).is_reg_or_latch()) {
        template_reg = static_cast<RDG_EDGE_ID>(edge.get_edge1());
    } else {
        const RNL_NODE dst = keeper_site_of_edge1(edge, true);
        RTM_CHECK_TEXT(!dst.is_null(), "dst_keeper_site");
        RTM_CHECK_TEXT(dst.is_reg_or_latch(), "dst_keeper_site->is_reg_or_latch()");
        template_reg = static_cast<RDG_EDGE_ID>(edge.get_edge2());
    }
    RTM_CHECK_TEXT(template_reg != RDG_INVALID_EDGE_ID, "template_reg != RDG_INVALID_EDGE_ID");
    // The register goes in before the path is recorded; path and d were taken beforehand, so the
    // record describes the path as it was found.
    add_pipeline_register(slots[selection], template_reg, edge.get_super_ct());
    record_broken_path(edge, path, nc_type, cycle, cycle_paths, d);
}

// Stores what is needed to describe a broken path later: its nodes, the chain type, the cycle
// values, the report text and one dual-graph edge. Both the register variant and the delay variant
// end here, and each record counts towards the limit tested by broken_path_limit_reached.
void RTM_FFC::record_broken_path(const RBF_EDGE &edge, const RTM_NC_ENTRY_PATH &path, int nc_type,
                                 const RTM_NEGATIVE_CYCLE &cycle, const RTM_NC_ENTRY_PATH_LIST &cycle_paths,
                                 RDG_EDGE_ID added)
{
    RTM_LONG_PATH_INFO *broken = m_flow_state.constraint_graph()->get_broken_long_paths();
    RTM_CHECK_TEXT(static_cast<int64_t>(broken->count_paths()) < RTM_CFG::RTM_MAX_BROKEN_TIMING_CONSTRAINTS,
                   "broken_lp_info->count_paths() < RTM_CFG::RTM_MAX_BROKEN_TIMING_CONSTRAINTS");
    RTM_LONG_PATH record;
    // The record holds a pointer to the constraint and not a copy, so the constraint has to
    // outlive the record.
    record.m_broken_edge = &edge;
    for (const RTM_NC_PATH_ENTRY &entry : path) {
        // Entries without a node keep their place here as -1 but add no name below. A three-entry
        // path whose middle entry has no node gives three elements and two names, so the two lists
        // must not be indexed in parallel.
        record.m_elements.push_back(entry.has_node() ? entry.m_rnl_node.get_id() : -1);
        if (entry.has_node() && m_flow_state.rnl_netlist() != nullptr)
            record.m_node_names.push_back(rnl_node_name(entry.m_rnl_node, *m_flow_state.rnl_netlist()));
    }
    record.m_critical_chain = nc_type;
    record.m_values.assign(cycle.begin(), cycle.end());
    if (m_flow_state.m_report)
        m_flow_state.m_report->get_critical_chain_text_lines(nc_type, cycle_paths, record.m_text_lines);
    record.m_rdg_edge_ids.push_back(added);
    broken->add_path(record);
}

// Adds the register to the dual graph and to the resolution data, then brings the constraints in
// line with it. The count has to rise before the constraints are handled, because
// relax_basic_constraints and the architectural update work from the edge's new contents. The slot
// must be empty under the cumulative solution and have capacity for one register.
void RTM_FFC::add_pipeline_register(int slot_id, RDG_EDGE_ID template_reg, int super_ct)
{
    RTM_DUAL_GRAPH &dg = *m_flow_state.dual_graph();
    const RTM_HIPI_SLOT_MGR &mgr = *m_flow_state.hipi_slot_mgr();
    const RTM_HIPI_SLOT slot = mgr.get_slot_from_slot_id(slot_id);
    if (pipeline_verbose())
        rtm_dbg_print("WE ARE ADDING THE FOLLOWING REG: %s", slot.get_string(mgr).c_str());
    const RDG_EDGE_ID id = dg.get_rdg_edge_id_of_slot_id(slot_id);
    RTM_ASSERT(id != RDG_INVALID_EDGE_ID);
    RDG_EDGE &d = dg.get_edge(id);
    const int32_t on_edge = registers_on(d, *m_flow_state.cumulative_solution());
    RTM_CHECK_TEXT(on_edge == 0, "num_regs_at_edge == 0");
    RTM_CHECK_TEXT(on_edge + 1 <= d.get_reg_capacity(), "num_regs_at_edge + 1 <= edge.get_reg_capacity()");
    // The stored count is an int8_t, so 127 cannot be raised further. It can differ from the zero
    // registers found above, as that figure includes the retiming values.
    RTM_CHECK_TEXT(d.get_reg_count() < std::numeric_limits<int8_t>::max(), "count <= std::numeric_limits<int8_t>::max()");
    d.m_reg_count = static_cast<int8_t>(d.m_reg_count + 1);
    m_flow_state.resolution()->add_register_to_empty_slot(slot, template_reg);
    const int basic = relax_basic_constraints(id);
    // The offset is 0 because the edge held no registers before this one, and the search has to
    // match the old weights. The slack argument has no effect here, as the register variant
    // changes weights.
    const int timing = relax_timing_constraints(id, super_ct, 0, 0);
    // The edge is passed with its raised count, so the architectural constraint is built for the
    // edge as it now stands.
    m_flow_state.constraint_graph()->add_arch_constraint_for_edge(d, *m_flow_state.cumulative_solution());
    if (pipeline_verbose()) {
        rtm_dbg_print("RELAXED THE FOLLOWING TIMING CONSTRAINTS: %d", timing);
        rtm_dbg_print("RELAXED THE FOLLOWING BASIC CONSTRAINTS: %d", basic);
        rtm_dbg_print("ADDED/UPDATED THE FOLLOWING ARCH CONSTRAINTS: %d", 1);
    }
}

// Raises the weight of the basic constraints between the edge's two nodes to what the registers
// now there allow, and returns how many were changed. Both nodes must be valid, since they index
// the solution directly.
int RTM_FFC::relax_basic_constraints(RDG_EDGE_ID id)
{
    const RTM_DUAL_GRAPH &dg = *m_flow_state.dual_graph();
    const RDG_EDGE &d = dg.get_edge(id);
    const RDG_NODE_ID u = d.get_src_node_id(), v = d.get_dst_node_id();
    if (const RTM_SCC *scc = m_flow_state.scc()) {
        const int32_t gu = scc->node_id_to_group_id(static_cast<uint32_t>(u));
        const int32_t gv = scc->node_id_to_group_id(static_cast<uint32_t>(v));
        // Nodes in the same group get no relaxation, as the warning explains. Group -1 means no
        // group, so two nodes that both have -1 are not taken as belonging together.
        if (gu != -1 && gu == gv) {
            add_flow_warning("Warning: The pipeline register we added to rdg edge %d won't be able to move because it is "
                             "part of a resolution scc.",
                             static_cast<int>(id));
            add_flow_warning(" Rdg edge name: %s", std::to_string(d.get_hipi_slot_id()).c_str());
            add_flow_warning(" Rdg src node: %d, dst node: %d, scc: %d", static_cast<int>(u), static_cast<int>(v), gu);
            return 0;
        }
    }
    const RTM_RETIMING_SOLUTION &r = *m_flow_state.cumulative_solution();
    // INT_MAX marks that no edge from u to v has been seen. The edge just changed is one of them,
    // so the check after the loop expects a real value.
    int32_t w = INT_MAX;
    const RDG_NODE &src = dg.get_node(u);
    for (auto it = src.begin_out_edges(dg), e = src.end_out_edges(dg); it != e; ++it) {
        const RDG_EDGE &x = dg.get_edge(*it);
        if (x.get_dst_node_id() != v)
            continue;
        // This is how many registers the edge can give up before falling to its minimum. Parallel
        // edges lose registers together, so the smallest spare count governs: with equal retiming
        // values and minimums of 0, an edge with the new register offers 1, but an empty parallel
        // edge brings w down to 0.
        w = std::min(w, r[static_cast<size_t>(u)] + x.get_reg_count() - r[static_cast<size_t>(v)] - x.get_reg_min());
    }
    RTM_CHECK_TEXT(w != INT_MAX, "min_basic_weight != INT_MAX");
    RTM_CONSTRAINT_GRAPH &cg = *m_flow_state.constraint_graph();
    int relaxed = 0;
    for (uint32_t i = 0; i < cg.get_num_edge_ids(); ++i) {
        RBF_EDGE *c = cg.get_edge(i);
        // Constraints already at w or above are left alone, so this step can loosen a basic
        // constraint but not tighten it.
        if (c == nullptr || c->get_type() != RBF_EDGE::BASIC || c->get_src_node_id() != static_cast<uint32_t>(u) ||
            c->get_dst_node_id() != static_cast<uint32_t>(v) || c->get_weight() >= w)
            continue;
        RTM_CHECK_TEXT(w <= SHRT_MAX, "weight <= SHRT_MAX");
        c->set_stored_weight(w);
        ++relaxed;
    }
    return relaxed;
}

// ---------------------------------------------------------------- levelled search

int RTM_FFC::relax_timing_constraints(RDG_EDGE_ID id, int super_ct, int32_t offset, int32_t slack_increase)
{
    // Loosens the setup constraints of one clock transfer whose paths run through the given edge,
    // and returns their number. offset is the count of registers that the edge contributes to the
    // existing weights: 0 for a slot just filled, the present count in the delay variant.
    // Depending on the delay option, a match gains one unit of weight or slack_increase of slack.
    const RTM_DUAL_GRAPH &dg = *m_flow_state.dual_graph();
    const RDG_EDGE &d = dg.get_edge(id);
    const int32_t W = RTM_CFG::RTM_MAX_WEIGHT_FOR_BROKEN_TIMING_CONSTRAINT_SEARCH;
    // With j = 0 the largest useful i satisfies i + offset - 1 <= W, so levels 0 to W + 1 - offset
    // are needed, which makes W + 2 - offset of them. For W = 3 and offset 0 that is five levels,
    // and i = 4 with j = 0 just reaches weight 3. A result of zero or less means that no weight
    // within the limit can match, and it would not be a valid size for the level search.
    const int32_t L = W + 2 - offset;
    if (L <= 0)
        return 0;
    std::vector<std::set<RDG_NODE_ID>> fanin, fanout;
    // The fan-in search runs backwards from the edge's source and the fan-out search forwards from
    // its destination, so the registers on the edge itself enter through offset alone. The last
    // argument bounds the recursion depth within a level.
    find_rdg_node_levels(d.get_src_node_id(), fanin, false, L, 500);
    find_rdg_node_levels(d.get_dst_node_id(), fanout, true, L, 500);
    // One pass over the constraints: a setup constraint of the transfer from a node i registers
    // before the edge to a node j registers after it, of exactly the weight such a path implies.
    RTM_CONSTRAINT_GRAPH &cg = *m_flow_state.constraint_graph();
    int count = 0;
    for (uint32_t e = 0; e < cg.get_num_edge_ids(); ++e) {
        RBF_EDGE *c = cg.get_edge(e);
        if (c == nullptr || !c->is_setup() || c->get_super_ct() != super_ct)
            continue;
        const RDG_NODE_ID x = static_cast<RDG_NODE_ID>(c->get_src_node_id());
        const RDG_NODE_ID y = static_cast<RDG_NODE_ID>(c->get_dst_node_id());
        bool found = false;
        // A node may lie on several levels when its routes to the edge cross different numbers of
        // registers, so other level pairs are tried until one fits the weight. found stops both
        // loops, which keeps a constraint from being relaxed twice in one call.
        for (int32_t i = 0; i < L && !found; ++i) {
            if (!fanin[static_cast<size_t>(i)].count(x))
                continue;
            for (int32_t j = 0; j < L && i + j + offset - 1 <= W && !found; ++j) {
                // Crossing n registers in total corresponds to weight n - 1. With x two registers
                // before an empty slot and y one after it, k = 2 + 1 + 0 - 1 = 2; once the slot is
                // filled the same route crosses four registers, and the weight becomes 3.
                const int32_t k = i + j + offset - 1;
                if (c->get_weight() != k || !fanout[static_cast<size_t>(j)].count(y))
                    continue;
                if (pipeline_verbose())
                    rtm_dbg_print("Found constraint from %d (level %d) to %d (level %d), with weight %d.",
                                  static_cast<int>(x), i, static_cast<int>(y), j, k);
                if (RTM_CFG::RTM_ENABLE_FF_OF_ALL_TIMING_CONSTRAINTS_USING_DELAYS) {
                    // In the delay variant no register was added, so the weight still fits the
                    // path and just the slack grows by the delay that was taken away.
                    c->m_slack_value += slack_increase;
                } else {
                    RTM_CHECK_TEXT(k + 1 <= SHRT_MAX, "weight <= SHRT_MAX");
                    c->set_stored_weight(k + 1);
                }
                ++count;
                found = true;
            }
        }
    }
    return count;
}

// Groups the nodes around start by the number of registers crossed to reach them: result[n] holds
// those reached across exactly n registers, and the list has one set per level even if start is
// invalid. The same node can appear on several levels. levels must be at least 1, because a valid
// start is placed on level 0.
void RTM_FFC::find_rdg_node_levels(RDG_NODE_ID start, std::vector<std::set<RDG_NODE_ID>> &result, bool forward,
                                   int32_t levels, int32_t depth) const
{
    const RTM_DUAL_GRAPH &dg = *m_flow_state.dual_graph();
    const RTM_RETIMING_SOLUTION &r = *m_flow_state.cumulative_solution();
    std::vector<std::vector<RDG_NODE_ID>> frontier(static_cast<size_t>(levels));
    if (start != RDG_INVALID_NODE_ID)
        frontier[0].push_back(start);
    result.clear();
    for (int32_t e = 0; e < levels; ++e) {
        // The set is shared by the starting nodes of one level, so a repeated or already covered
        // start costs nothing. It is renewed for the next level because a node may be reached
        // again with more registers.
        std::set<RDG_NODE_ID> visited;
        std::vector<RDG_EDGE_ID> terminal;
        // A level that nothing reached stays empty (its frontier is empty, not read).
        for (RDG_NODE_ID node : frontier[static_cast<size_t>(e)])
            find_rdg_nodes(node, visited, terminal, forward, depth);
        RTM_CHECK_TEXT(result.size() == static_cast<size_t>(e), "nodes_by_level.size() == i");
        result.push_back(visited);
        for (RDG_EDGE_ID t : terminal) {
            const RDG_EDGE &edge = dg.get_edge(t);
            const RDG_NODE_ID next = forward ? edge.get_dst_node_id() : edge.get_src_node_id();
            const int32_t g = registers_on(edge, r);
            RTM_CHECK_TEXT(g > 0, "reg_count > 0");
            // An edge with g registers leads g levels on: from level 1, an edge with two registers
            // puts its far node on level 3. As g is positive, the list being read by the loop
            // above does not grow while in use. Edges without a far node, or leading past the last
            // level, are dropped.
            if (next != RDG_INVALID_NODE_ID && e + g < levels)
                frontier[static_cast<size_t>(e + g)].push_back(next);
        }
    }
}

// Collects into visited the nodes reachable from node without crossing a register, and into
// terminal the edges with registers where the walk stopped. find_rdg_node_levels uses those edges
// to start the later levels. depth limits the recursion, and nodes beyond it are missing from the
// result after a warning.
void RTM_FFC::find_rdg_nodes(RDG_NODE_ID node, std::set<RDG_NODE_ID> &visited, std::vector<RDG_EDGE_ID> &terminal,
                             bool forward, int32_t depth) const
{
    if (depth == 0) {
        RTM_INTERNAL_WARNING("Oops, RTM_FFC::find_rdg_nodes hit depth limit ...");
        rtm_dbg_print("Oops, RTM_FFC::find_rdg_nodes hit depth limit ...");
        return;
    }
    // Besides preventing repeated work, this ends the recursion on loops that contain no register.
    if (!visited.insert(node).second)
        return;
    const RTM_DUAL_GRAPH &dg = *m_flow_state.dual_graph();
    const RTM_RETIMING_SOLUTION &r = *m_flow_state.cumulative_solution();
    const RDG_NODE &n = dg.get_node(node);
    auto walk = [&](RDG_EDGE_ID_ITERATOR it, RDG_EDGE_ID_ITERATOR end) {
        for (; it != end; ++it) {
            const RDG_EDGE &edge = dg.get_edge(*it);
            // A register edge is not followed but kept for the caller. It may lack a far node,
            // which the caller tests for, whereas an edge without registers must have one.
            if (registers_on(edge, r) > 0) {
                terminal.push_back(*it);
                continue;
            }
            const RDG_NODE_ID next = forward ? edge.get_dst_node_id() : edge.get_src_node_id();
            RTM_CHECK_TEXT(next != RDG_INVALID_NODE_ID, "next_id != RDG_INVALID_NODE_ID");
            find_rdg_nodes(next, visited, terminal, forward, depth - 1);
        }
    };
    if (forward)
        walk(n.begin_out_edges(dg), n.end_out_edges(dg));
    else
        walk(n.begin_in_edges(dg), n.end_in_edges(dg));
}

// ---------------------------------------------------------------- delay variant

std::pair<TDB_EDGE *, RDG_NODE_ID> RTM_FFC::find_max_delay_edge(const RTM_NC_ENTRY_PATH &path) const
{
    // Chooses the path edge with the largest positive delay that can be tied to a dual-graph node,
    // and returns it with that node, or a null edge and an invalid node if there is none.
    // can_break_long_path uses this as its test and relax_critical_path_using_delays repeats the
    // search to do the work.
    RTM_CHECK_TEXT(path.size() >= 2, "path.size() >= 2");
    const RTM_RNL_NETLIST &view = *m_flow_state.rnl_netlist();
    std::pair<TDB_EDGE *, RDG_NODE_ID> result(nullptr, RDG_INVALID_NODE_ID);
    int32_t best = 0;
    // The edge into the last node is not considered.
    for (size_t i = 0; i + 2 < path.size(); ++i) {
        const RNL_NODE a = path[i].m_rnl_node, b = path[i + 1].m_rnl_node;
        // Hops that touch a register or lack a node are passed over, so the delay to be removed
        // lies between two non-register nodes.
        if (a.is_null() || b.is_null() || a.is_reg() || b.is_reg())
            continue;
        TDB_EDGE *t = nullptr;
        for (RNL_EDGE e : view.fanout_edges(a))
            if (view.get_dst_node(e) == b) {
                t = view.get_tdb_edge(e);
                break;
            }
        if (t == nullptr)
            continue;
        const int32_t d = t->get_delay(TDB_MAX, TDB_DELAY_EDGE_BOTH);
        // Starting from 0 rules out zero and negative delays, and on a tie the earlier edge stays:
        // delays of 300, 500 and 500 select the first 500.
        if (d <= best)
            continue;
        if (pipeline_verbose())
            rtm_dbg_print("Found delay (%d) we can reduce for edge %s", d, rnl_node_name(a, view).c_str());
        RDG_EDGE_ID unused = RDG_INVALID_EDGE_ID;
        const RDG_NODE_ID n = rdg_get_rdg_node_of_rnl_node(*m_flow_state.dual_graph(), a, m_flow_state.m_skip.get(), unused);
        // This is tested before best is updated, so a slow edge without a dual-graph node does not
        // hide a smaller one that can be used.
        if (n == RDG_INVALID_NODE_ID) {
            if (pipeline_verbose())
                rtm_dbg_print("couldn't find rdg node for edge; skipping");
            continue;
        }
        result = {t, n};
        best = d;
    }
    return result;
}

// The variant of pipeline_critical_path that adds no register: it removes the largest delay on the
// path from the timing netlist, gives the affected setup constraints the same amount of slack, and
// records the path. can_break_long_path should have accepted the constraint under the delay
// option, as a path without a reducible edge fails the check below.
void RTM_FFC::relax_critical_path_using_delays(RBF_EDGE &edge, int nc_type, const RTM_NEGATIVE_CYCLE &cycle,
                                               const RTM_NC_ENTRY_PATH_LIST &cycle_paths)
{
    RTM_CHECK_TEXT(RTM_CFG::RTM_ENABLE_FF_OF_ALL_TIMING_CONSTRAINTS, "RTM_CFG::RTM_ENABLE_FF_OF_ALL_TIMING_CONSTRAINTS");
    RTM_CHECK_TEXT(RTM_CFG::RTM_ENABLE_FF_OF_ALL_TIMING_CONSTRAINTS_USING_DELAYS,
                   "RTM_CFG::RTM_ENABLE_FF_OF_ALL_TIMING_CONSTRAINTS_USING_DELAYS");
    RTM_CHECK_TEXT(edge.is_setup(), "fixup_edge->is_setup()");
    const RTM_RNL_NETLIST &view = *m_flow_state.rnl_netlist();
    RTM_NC_ENTRY_PATH path;
    analyzer().find_path_of_rbf_edge(&edge, path, false);
    rtm_dbg_print("GOING TO FIX THE FOLLOWING PATH:");
    for (const RTM_NC_PATH_ENTRY &entry : path)
        rtm_dbg_print("   %s", entry.has_node() ? rnl_node_name(entry.m_rnl_node, view).c_str() : "(no node)");
    const std::pair<TDB_EDGE *, RDG_NODE_ID> found = find_max_delay_edge(path);
    TDB_EDGE *t = found.first;
    const RDG_NODE_ID n = found.second;
    RTM_CHECK_TEXT(t != nullptr && n != RDG_INVALID_NODE_ID, "tdb_edge != nullptr && rdg_node_id != RDG_INVALID_NODE_ID");

    // The largest delay of the edge over the flow's corners, then the edge made free on every one.
    std::vector<const TDB_CORNER *> corners;
    if (const RTM_CORNER_MGR *cm = m_flow_state.m_corner_mgr.get())
        for (int i = 0; i < cm->get_num_corners(); ++i)
            corners.push_back(cm->get_corner(i));
    // With no corners configured, a single null corner stands in so that the two loops below still
    // run once.
    if (corners.empty())
        corners.push_back(nullptr);
    int32_t largest = 0;
    // The maximum has to be taken before the next loop clears the delays. Corner delays of 300 and
    // 420 give 420, and that one figure is the slack added to each matching constraint, whatever
    // its corner.
    for (const TDB_CORNER *c : corners)
        largest = std::max(largest, t->get_delay(TDB_MAX, TDB_DELAY_EDGE_BOTH, c));
    for (const TDB_CORNER *c : corners) {
        int32_t max_rise = 0, min_rise = 0, max_fall = 0, min_fall = 0;
        t->get_4_delays(max_rise, min_rise, max_fall, min_fall, c);
        // Taking the minimum with 0 clears positive delays but keeps negative ones, so the edge
        // does not become slower on a corner. This changes the timing netlist's edge itself.
        t->set_4_delays(std::min(max_rise, 0), std::min(min_rise, 0), std::min(max_fall, 0), std::min(min_fall, 0), c);
    }
    // The minimum delays were reduced as well, and nothing in this function adjusts hold
    // constraints to match, so hold must be off.
    RTM_CHECK_TEXT(RTM_CFG::is_hold_off(), "RTM_CFG::is_hold_off()");
    RTM_CHECK_TEXT(edge.get_super_ct() != RBF_EDGE::ALL_CLOCK_TRANSFERS, "superct != RBF_EDGE::ALL_CLOCK_TRANSFERS");

    // The register site on the path next to the node whose delay went.
    const RTM_DUAL_GRAPH &dg = *m_flow_state.dual_graph();
    const RTM_HIPI_SLOT_MGR &mgr = *m_flow_state.hipi_slot_mgr();
    RDG_EDGE_ID d = RDG_INVALID_EDGE_ID;
    // Unlike find_available_slots, this looks at the end entries too and accepts sites that hold
    // registers. The first site whose dual-graph edge starts or ends at n is taken as the centre
    // of the constraint search.
    for (const RTM_NC_PATH_ENTRY &entry : path) {
        if (!entry.has_node() || !mgr.is_node_keeper_site(entry.m_rnl_node))
            continue;
        const int anchor = mgr.get_anchor_id_of_keeper(entry.m_rnl_node);
        if (anchor < 0)
            continue;
        const RDG_EDGE_ID e = dg.get_rdg_edge_id_of_slot_id(anchor);
        if (e == RDG_INVALID_EDGE_ID)
            continue;
        const RDG_EDGE &x = dg.get_edge(e);
        if (x.get_src_node_id() == n || x.get_dst_node_id() == n) {
            d = e;
            break;
        }
    }
    RTM_CHECK_TEXT(d != RDG_INVALID_EDGE_ID, "rdg_edge_id != RDG_INVALID_EDGE_ID");
    // The edge may already hold registers, and those are part of the existing weights, so their
    // number is passed as the offset. With one register on the edge, x one level before and y one
    // level after match weight 1 + 1 + 1 - 1 = 2.
    const int timing = relax_timing_constraints(d, edge.get_super_ct(),
                                                registers_on(dg.get_edge(d), *m_flow_state.cumulative_solution()), largest);
    if (pipeline_verbose())
        rtm_dbg_print("RELAXED THE FOLLOWING TIMING CONSTRAINTS: %d", timing);

    // The record names the node's first outgoing dual-graph edge (else its first incoming one).
    const RDG_NODE &node = dg.get_node(n);
    RDG_EDGE_ID named;
    // The edge named in the record can differ from d: it is taken from the node n alone, while d
    // was found along the path and served the constraint search.
    if (node.begin_out_edges(dg) != node.end_out_edges(dg)) {
        named = *node.begin_out_edges(dg);
    } else {
        RTM_CHECK_TEXT(node.begin_in_edges(dg) != node.end_in_edges(dg),
                       "rdg_node.begin_in_edges(dual_graph) != rdg_node.end_in_edges()");
        named = *node.begin_in_edges(dg);
    }
    record_broken_path(edge, path, nc_type, cycle, cycle_paths, named);
}
