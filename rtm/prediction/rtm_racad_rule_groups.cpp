// The logic between registers, as the prediction's restriction rules see it: the bounded-register-
// group finder, and the two rules built on it. The partition rule holds the registers that a
// don't-touch LUT at a partition boundary feeds (or is fed by); the skippable-node rule lists the
// combinational nodes enclosed entirely by restricted registers, which the constraint graph then
// leaves out (their paths cannot change: no register around them moves).
#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/rtm_cfg.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "prediction/rtm_racad_dual_graph.h"
#include "prediction/rtm_racad_restrictions.h"
#include "prediction/rtm_racad_retiming_prediction.h"
#include "restrictions/rtm_dont_touch.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "restrictions/rtm_skip.h"

// ---------------------------------------------------------------- the finder

RACAD_BOUNDED_REGS_GROUP_FINDER::RACAD_BOUNDED_REGS_GROUP_FINDER(int mode, bool early_exit,
                                                                 RACAD_BOUNDED_GROUP_VIEW view)
    : m_mode(mode), m_early_exit(early_exit), m_view(std::move(view))
{
}

// Records a walk in the visited map and, for a finished one, sorts its nodes into the three output
// lists in visiting order. An abandoned walk passes null lists, so it leaves nothing behind but
// its -2 entries. The lists are appended to, not cleared; find_bounded_regs_group clears them
// first.
void RACAD_BOUNDED_REGS_GROUP_FINDER::commit_bounded_regs_group(const LOCAL_MAP &local, int32_t group_idx,
                                                                std::vector<uint32_t> *src_registers,
                                                                std::vector<uint32_t> *dst_registers,
                                                                std::vector<uint32_t> *comb_nodes)
{
    // A node may be entered once per status. The walk looks up each pair before adding it, so a
    // refused emplace means that two groups overlap.
    auto enter = [&](uint32_t node, uint8_t status) {
        if (!m_visited_tdb_nodes_group_idx.emplace(key(node, status), group_idx).second)
            RTM_INTERNAL_ERROR("!m_visited_tdb_nodes_group_idx.exists(node_status_key)");
    };
    for (const auto &[node, status] : local) {
        // Later walks look a register up as SOURCE or as DESTINATION, never as BOTH, so a BOTH
        // register needs an entry under each key. For the same reason it goes into both register
        // lists below.
        if (status == BOTH) {
            enter(node, SOURCE);
            enter(node, DESTINATION);
        } else {
            enter(node, status);
        }
        if (src_registers == nullptr)
            continue;
        if (status == COMB)
            comb_nodes->push_back(node);
        if (status == SOURCE || status == BOTH)
            src_registers->push_back(node);
        if (status == DESTINATION || status == BOTH)
            dst_registers->push_back(node);
    }
}

// Grows a group from start with a stack of node and direction pairs. The one-way modes pass
// through combinational nodes and stop at keepers. TRAVERSE_BOTH turns round at each keeper and
// goes both ways at each combinational node, so it gathers all registers that share logic. True
// means a new group with its lists filled. On false the lists are empty and group_idx holds the
// number of the earlier group, or -2 for an abandoned one.
bool RACAD_BOUNDED_REGS_GROUP_FINDER::find_bounded_regs_group(uint32_t start, std::vector<uint32_t> &src_registers,
                                                              std::vector<uint32_t> &dst_registers,
                                                              std::vector<uint32_t> &comb_nodes, int32_t &group_idx,
                                                              int start_direction)
{
    src_registers.clear();
    dst_registers.clear();
    comb_nodes.clear();
    group_idx = -1;
    const TDB_NETLIST &nl = *m_view.netlist;
    const TDB_NODE *s = nl.get_live_node(static_cast<TDB_NODE_ID_TYPE>(start));
    if (s == nullptr)
        RTM_INTERNAL_ERROR("start_node");
    // start_direction counts only in TRAVERSE_BOTH; the one-way modes override it. The two-way
    // mode needs a keeper as its start, because the direction says which side of that register is
    // meant.
    int c = m_mode;
    if (m_mode == TRAVERSE_BOTH) {
        if (!s->is_keeper())
            RTM_INTERNAL_ERROR("start_node->is_keeper()");
        c = start_direction;
    }
    if (c != TRAVERSE_FORWARD && c != TRAVERSE_BACKWARD)
        RTM_INTERNAL_ERROR("start_traversal == TRAVERSE_FORWARD || start_traversal == TRAVERSE_BACKWARD");
    // The status is part of the lookup key. Register r started forward is the SOURCE of its
    // fan-out logic, started backward the DESTINATION of its fan-in logic, so r can belong to two
    // different groups.
    const uint8_t start_status = !s->is_keeper() ? COMB : c == TRAVERSE_FORWARD ? SOURCE : DESTINATION;
    if (const auto it = m_visited_tdb_nodes_group_idx.find(key(start, start_status));
        it != m_visited_tdb_nodes_group_idx.end()) {
        group_idx = it->second;
        return false;
    }

    LOCAL_MAP local;                                 // visiting order, final statuses
    std::unordered_map<uint32_t, size_t> local_index; // node -> its entry in local
    local.emplace_back(start, start_status);
    local_index.emplace(start, 0);
    std::vector<std::pair<uint32_t, int>> stack{{start, c}};
    // Marking everything reached so far with -2 lets later walks that touch these nodes give up at
    // once instead of exploring the same logic again.
    auto abandon = [&] {
        group_idx = -2;
        commit_bounded_regs_group(local, -2, nullptr, nullptr, nullptr);
        return false;
    };
    while (!stack.empty()) {
        const auto [n, u] = stack.back();
        stack.pop_back();
        const TDB_NODE *node = nl.get_live_node(static_cast<TDB_NODE_ID_TYPE>(n));
        if (node == nullptr)
            RTM_INTERNAL_ERROR("current_node");
        const bool forward = u == TRAVERSE_FORWARD;
        // Timing edges only: the clock network is no logic between registers (going backward a
        // register's own fan-in kind already leaves its clock out).
        std::vector<const TDB_EDGE *> edges;
        if (forward) {
            for (auto it = node->begin_fanout(); it != node->end_fanout(); ++it)
                if (*it == nullptr || (*it)->get_fanin_type() != TDB_EDGE_FANIN_TYPE_CLOCK)
                    edges.push_back(*it);
        } else {
            for (auto it = node->begin_fanin(node->own_fanin_type()); it != node->end_fanin(); ++it)
                edges.push_back(*it);
        }
        for (const TDB_EDGE *e : edges) {
            if (e == nullptr || !e->is_valid())
                RTM_INTERNAL_ERROR("edge");
            // skip_edge is honoured in every mode, graph_skips_edge only in the two-way mode,
            // whose result decides what the constraint graph leaves out. A callback that is not
            // set skips nothing.
            if ((m_view.skip_edge && m_view.skip_edge(e)) ||
                (m_mode == TRAVERSE_BOTH && m_view.graph_skips_edge && m_view.graph_skips_edge(e)))
                continue;
            const uint32_t m = static_cast<uint32_t>(forward ? e->get_dst_id() : e->get_src_id());
            const TDB_NODE *next = nl.get_live_node(static_cast<TDB_NODE_ID_TYPE>(m));
            if (next == nullptr)
                RTM_INTERNAL_ERROR("next_node");
            const bool keeper = next->is_keeper();
            const uint8_t t = !keeper ? COMB : forward ? DESTINATION : SOURCE;
            if (const auto it = m_visited_tdb_nodes_group_idx.find(key(m, t)); it != m_visited_tdb_nodes_group_idx.end()) {
                // A finished two-way group should be closed, so the only visited nodes a new walk
                // may meet are those of an abandoned one, which stopped halfway. Meeting one ties
                // this group to the same unrestricted register, so it is given up as well.
                if (m_early_exit) {
                    if (it->second != -2)
                        RTM_INTERNAL_ERROR("group_idx == -2");
                    return abandon();
                }
                // In the one-way modes an earlier group has already listed this node and whatever
                // lies beyond it. Skipping it leaves each register with the first group that
                // reaches it.
                if (m_mode != TRAVERSE_BOTH)
                    continue;
            }
            // A repeat is dropped unless it shows a register from its other side, which also ends
            // walks round combinational loops. Example: q feeds LUT a and a feeds q. Started
            // forward, q is stored as SOURCE; a leads back to q as DESTINATION, so q becomes BOTH
            // and, in the two-way mode, is walked backward for the rest of its fan-in.
            if (const auto it = local_index.find(m); it != local_index.end()) {
                uint8_t &status = local[it->second].second;
                if (!((status == SOURCE && t == DESTINATION) || (status == DESTINATION && t == SOURCE)))
                    continue;
                status = BOTH; // a register on both sides of its own logic: handled again
            } else {
                local_index.emplace(m, local.size());
                local.emplace_back(m, t);
            }
            if (keeper) {
                // The register is already in local here, so abandon() marks it with -2 too.
                // Without an is_restricted callback every register reached counts as unrestricted.
                // The start itself is not tested; identify_skippable_nodes does that before it
                // calls.
                if (m_early_exit && !(m_view.is_restricted && m_view.is_restricted(m)))
                    return abandon();
                // Turning round finds the other sources of a destination register, or the other
                // destinations of a source register. Without it the group would miss registers
                // that share this logic.
                if (m_mode == TRAVERSE_BOTH)
                    stack.emplace_back(m, forward ? TRAVERSE_BACKWARD : TRAVERSE_FORWARD);
                continue;
            }
            if (m_mode == TRAVERSE_BOTH) {
                // One of the two directions leads back to where the walk came from; the local
                // index drops that repeat.
                stack.emplace_back(m, TRAVERSE_FORWARD);
                stack.emplace_back(m, TRAVERSE_BACKWARD);
            } else {
                stack.emplace_back(m, m_mode);
            }
        }
    }
    // The number is taken only when the walk completes, so abandoned walks use none up.
    group_idx = m_next_group_idx++;
    commit_bounded_regs_group(local, group_idx, &src_registers, &dst_registers, &comb_nodes);
    return true;
}

// ---------------------------------------------------------------- the rules

bool RTM_RACAD_RETIMING_PREDICTION::is_restricted_across_calls(uint32_t node_id) const
{
    // A router extra restriction counts only for nodes that are also in
    // m_additional_dont_touch_tdb_nodes; any other reason counts as it is. A node without a
    // counting reason can still be restricted through is_zero_limit_vlat_register.
    RACAD_DONT_TOUCH_TYPES reason = RACAD_DONT_TOUCH_NONE;
    if (get_racad_dont_touch_type(node_id, &reason) &&
        (reason != RACAD_ROUTER_EXTRA_DONT_TOUCH || m_additional_dont_touch_tdb_nodes.count(node_id) != 0))
        return true;
    return is_zero_limit_vlat_register(node_id);
}

// The callbacks keep this object and a raw pointer to the skip object of o, so neither the view
// nor a finder built on it may outlive them.
RACAD_BOUNDED_GROUP_VIEW RTM_RACAD_RETIMING_PREDICTION::bounded_group_view(const RACAD_ENGINE_OBJECTS &o) const
{
    RACAD_BOUNDED_GROUP_VIEW view;
    view.netlist = m_tdb_netlist;
    view.is_restricted = [this](uint32_t id) { return is_restricted_across_calls(id); };
    const RTM_SKIP *skip = o.m_skip.get();
    view.skip_edge = [skip](const TDB_EDGE *e) {
        return skip != nullptr && rtm_racad_skip_tdb_edge(*skip, e);
    };
    view.graph_skips_edge = [this](const TDB_EDGE *e) { return is_tdb_edge_skipped(e, false); };
    return view;
}

void RTM_RACAD_RETIMING_PREDICTION::identify_partition_restrictions(const RACAD_ENGINE_OBJECTS &o)
{
    if (!RTM_CFG::RTM_RACAD_IDENTIFY_PARTITION_EXTRA_RESTRICTIONS)
        return;
    const RACAD_BOUNDED_GROUP_VIEW view = bounded_group_view(o);
    // Each direction has its own finder, because a node already visited forward must still be open
    // to a backward walk. Early exit is off: these walks want every register they reach,
    // restricted or not.
    RACAD_BOUNDED_REGS_GROUP_FINDER forward(TRAVERSE_FORWARD, false, view);
    RACAD_BOUNDED_REGS_GROUP_FINDER backward(TRAVERSE_BACKWARD, false, view);
    int luts = 0, src_groups = 0, dst_groups = 0, adjacent = 0, marked = 0;
    std::vector<uint32_t> src, dst, comb;
    for (int i = 0; i < m_tdb_netlist->get_node_count(); ++i) {
        const uint32_t id = static_cast<uint32_t>(i);
        const TDB_NODE *node = m_tdb_netlist->get_live_node(i);
        if (node == nullptr || node->is_keeper() || i >= static_cast<int>(m_is_tdb_node_dont_touch.size()) ||
            m_is_tdb_node_dont_touch[id] == 0)
            continue;
        // A LUT that only passes on a held keeper's value is that keeper's restriction already.
        if (node->get_cell_id() != TDB_ILLEGAL_ID) {
            const TDB_NODE *src_node = racad_single_fanin_source(*m_tdb_netlist, node);
            if (src_node != nullptr && src_node->is_keeper() &&
                m_is_tdb_node_dont_touch[static_cast<size_t>(src_node->get_id())] != 0)
                continue;
        }
        RTM_DONT_TOUCH dt;
        if (!o.m_dont_touch_mgr->get_tdb_node_dont_touch(static_cast<int32_t>(i), dt))
            continue;
        const CUT_DEV_HIPI_DONT_TOUCH_REASONS reasons = dt.get_unmasked_types();
        int32_t group = -1;
        bool found = false;
        // The reason bits choose the direction, and bits 8 and 11 are tested first, so a LUT with
        // bits 8 and 9 is walked forward only. A forward walk from a combinational node meets
        // keepers only as destinations, hence the check that src is empty; the backward case
        // mirrors it.
        if (reasons.test(8) || reasons.test(11)) {
            found = forward.find_bounded_regs_group(id, src, dst, comb, group);
            if (!src.empty())
                RTM_INTERNAL_ERROR("curr_src_registers.empty()");
        } else if (reasons.test(9) || reasons.test(10)) {
            found = backward.find_bounded_regs_group(id, src, dst, comb, group);
            if (!dst.empty())
                RTM_INTERNAL_ERROR("curr_dst_registers.empty()");
        } else {
            continue;
        }
        // Counted even if the walk finds nothing new. If held LUT a feeds held LUT b and a comes
        // first, b is already in a's group, its own walk returns false, and its registers were
        // handled with a.
        ++luts;
        if (!found)
            continue;
        // At most one list is filled. If both are empty, dst is used and the group still counts as
        // a destination group, with no registers.
        const std::vector<uint32_t> &regs = src.empty() ? dst : src;
        // Registers that are already held keep the reason they have; they count as adjacent but
        // not as marked.
        for (uint32_t r : regs)
            if (m_is_tdb_node_dont_touch[r] == 0 && mark_racad_dont_touch(r, RACAD_DONT_TOUCH_ON_FF_NEXT_TO_PARTITION_DT_LUT))
                ++marked;
        adjacent += static_cast<int>(regs.size());
        (src.empty() ? dst_groups : src_groups) += 1;
    }
    rtm_dbg_print("Number of dont touch luts due to partitions = %d (%d src FFs group, %d dst FFs group)", luts,
                  src_groups, dst_groups);
    rtm_dbg_print("Number of registers adjacent to these luts = %d", adjacent);
    rtm_dbg_print("Number of registers marked as RACAD_DONT_TOUCH_PARTITION_EXTRA = %d", marked);
}

// Uses one finder for all registers, so a group is walked once however many of its registers serve
// as a start. The restrictions are read as they stand at the call: a group abandoned for a
// register that is restricted later does not become skippable.
void RTM_RACAD_RETIMING_PREDICTION::identify_skippable_nodes(const RACAD_ENGINE_OBJECTS &o)
{
    if (!RTM_CFG::RTM_RACAD_CG_SKIP_DT_REGS_BOUNDED_NODES)
        return;
    if (m_tdb_netlist == nullptr)
        RTM_INTERNAL_ERROR("m_tdb_netlist");
    RACAD_BOUNDED_REGS_GROUP_FINDER finder(TRAVERSE_BOTH, true, bounded_group_view(o));
    int groups = 0, skipped = 0, with_comb = 0;
    std::vector<uint32_t> src, dst, comb;
    for (int i = 0; i < m_tdb_netlist->get_node_count(); ++i) {
        const uint32_t id = static_cast<uint32_t>(i);
        const TDB_NODE *node = m_tdb_netlist->get_live_node(i);
        if (node == nullptr || !node->is_keeper() || !is_restricted_across_calls(id))
            continue;
        // The logic a register feeds and the logic that feeds it are separate groups, and one may
        // qualify while the other does not.
        for (int direction : {TRAVERSE_FORWARD, TRAVERSE_BACKWARD}) {
            int32_t group = -1;
            if (!finder.find_bounded_regs_group(id, src, dst, comb, group, direction)) {
                if (group == -1)
                    RTM_INTERNAL_ERROR("curr_group_idx != -1");
                // Counts starts, not distinct groups: three restricted registers that land on the
                // same abandoned group add three.
                skipped += group == -2 ? 1 : 0;
                continue;
            }
            // A group let through by mistake would hide paths that can still change from the
            // constraint graph, so the finished group is checked once more.
            for (const std::vector<uint32_t> *regs : {&src, &dst})
                for (uint32_t r : *regs)
                    if (!is_restricted_across_calls(r))
                        RTM_INTERNAL_ERROR("all_registers_are_dt || !early_exit_if_registers_are_not_dt");
            ++groups;
            // Registers wired straight to each other form a group without combinational nodes,
            // which leaves nothing to skip.
            if (comb.empty())
                continue;
            ++with_comb;
            m_skippable_comb_tdb_nodes.insert(comb.begin(), comb.end());
        }
    }
    rtm_dbg_print("Number of bounded regs groups with at least one DT reg = %d (%d skipped)", groups,
                  skipped);
    rtm_dbg_print("Number of bounded regs groups that are all DT = %d (with comb nodes = %d)", groups, with_comb);
    rtm_dbg_print("Number of skippable comb nodes bounded by all DT regs = %u",
                  static_cast<unsigned>(m_skippable_comb_tdb_nodes.size()));
}

// Lowers targets to what the skipped paths allow, since the constraint graph no longer sees those
// paths. The targets are indexed by super clock transfer, so they must use the same numbering as
// the analysis records.
void RTM_RACAD_RETIMING_PREDICTION::cap_targets_at_skipped_paths(RTM_SLACK_VEC &targets) const
{
    if (m_skippable_comb_tdb_nodes.empty())
        return;
    // The worst slack per transfer of the edges the graph left out: both ends of every such path
    // are restricted registers, whose clocks take no skew, so the slack stays what it is.
    std::vector<int32_t> fixed(targets.size(), 0x7fffffff);
    // An edge between two skippable nodes is offered twice, once from each end, which does not
    // change a minimum.
    auto take = [&](const TDB_EDGE *e) {
        if (e == nullptr || !e->is_valid())
            return;
        const RTM_RACAD_EDGE_WC_SLACK &rec =
            m_racad_timing_analysis->get_tdb_edge_wc_slack(static_cast<uint32_t>(e->get_id()));
        // Edges with no timed path or with several clock transfers carry a super transfer of -1
        // and cannot be charged to one target.
        if (rec.m_super_ct < 0 || static_cast<uint32_t>(rec.m_super_ct) >= targets.size() ||
            rec.m_slack == RTM_SLACK::MAX_SLACK || rec.m_slack == RTM_SLACK::ILLEGAL_SLACK)
            return;
        int32_t &f = fixed[static_cast<size_t>(rec.m_super_ct)];
        f = std::min(f, rec.m_slack.m_value);
    };
    for (uint32_t id : m_skippable_comb_tdb_nodes) {
        const TDB_NODE *node = m_tdb_netlist->get_live_node(static_cast<TDB_NODE_ID_TYPE>(id));
        if (node == nullptr)
            continue;
        for (auto it = node->begin_fanout(); it != node->end_fanout(); ++it)
            take(*it);
        for (auto it = node->begin_fanin(node->own_fanin_type()); it != node->end_fanin(); ++it)
            take(*it);
    }
    // A target is only ever lowered. With fixed at -120, a target of -50 becomes -120 and one of
    // -200 stays. A transfer without skipped paths keeps 0x7fffffff, which is below no target.
    for (uint32_t i = 0; i < targets.size(); ++i)
        if (targets.is_ct_enabled(i) && fixed[i] < targets[i].m_value) {
            rtm_dbg_print("super clock transfer #%03lu: target %s held at %d by paths between restricted registers",
                          static_cast<unsigned long>(i), targets[i].to_string().c_str(), fixed[i]);
            targets[i].m_value = fixed[i];
        }
}
