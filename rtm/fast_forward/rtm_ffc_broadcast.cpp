// Fast Forward's relaxation of broadcast signals (RTM_ENABLE_FF_OF_BROADCAST_SIGNALS): a
// high-fanout output term behind a blocking architectural or static-hold constraint is treated as
// restructured: the signal is marked relaxed, its fan-out tree walked to the register slots it
// feeds, and the static-hold constraints of those slots and the architectural constraints of the
// tree's leaf slots disabled. See rtm_ffc.h.
#include <set>
#include <string>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "config/rtm_cfg.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "fast_forward/rtm_ffc.h"
#include "flow/rtm_flow_state.h"
#include "graphs/rtm_dual_graph.h"
#include "netlist/rtm_rnl_netlist.h"
#include "restrictions/rtm_skip.h"
#include "timing/rtm_hold_paths.h"

namespace {

bool broadcast_verbose() { return RTM_CFG::RTM_FAST_FORWARD_VERBOSE; }

// Gives null both for a null node and for a node that has no timing-netlist counterpart, so
// callers can test the result without checking the node first.
const CDB_ATOM_OTERM *oterm_of(RNL_NODE node, const RTM_RNL_NETLIST &view)
{
    const TDB_NODE *t = node.is_null() ? nullptr : view.get_tdb_node(node);
    return t ? t->get_oterm() : nullptr;
}

bool is_iterm(RNL_NODE node, const RTM_RNL_NETLIST &view)
{
    const TDB_NODE *t = node.is_null() ? nullptr : view.get_tdb_node(node);
    return t != nullptr && t->get_iterm() != nullptr;
}

} // namespace

// Takes a raw constraint edge id, which may be negative or out of range, and answers "INVALID" for
// such an id and for a slot without a keeper site. The verbose messages can therefore pass either
// end of a constraint unchecked.
std::string RTM_FFC::slot_site_name(int32_t rdg_edge) const
{
    const RTM_DUAL_GRAPH &dg = *m_flow_state.dual_graph();
    if (rdg_edge < 0 || static_cast<uint32_t>(rdg_edge) >= dg.get_num_edges())
        return "INVALID";
    const RTM_HIPI_SLOT_MGR &mgr = *m_flow_state.hipi_slot_mgr();
    const RTM_HIPI_SLOT slot =
        mgr.get_slot_from_slot_id(static_cast<int>(dg.get_edge(static_cast<RDG_EDGE_ID>(rdg_edge)).get_hipi_slot_id()));
    const RNL_NODE node = slot.get_keeper_site(mgr);
    return node.is_null() ? std::string("INVALID") : rnl_node_name(node, *m_flow_state.rnl_netlist());
}

bool RTM_FFC::has_broadcast_fanout(const CDB_ATOM_OTERM *oterm) const
{
    RTM_CHECK_TEXT(oterm != nullptr, "oterm");
    const int64_t minimum = RTM_CFG::RTM_BROADCAST_SIGNAL_FANOUT_MINIMUM;
    // The netlist query asks for strictly more than its argument, hence the minus one: a minimum
    // of 100 asks for more than 99, so a fan-out of exactly 100 qualifies. A minimum of 1 or less
    // is answered first, since 0 - 1 cast to size_t would wrap to a huge number; with such a
    // setting the fan-out is not looked at.
    return minimum <= 1 || oterm->has_fanout_greater_than(static_cast<size_t>(minimum - 1), CDB_TRAVERSE_HIER);
}

// Walks backwards from the slot's keeper site while exactly one usable fan-in edge leads on, and
// returns the first output term met, which may be at the keeper site itself. Null means the trail
// ended at a node with no usable fan-in or with several. The caller must have ruled out FF and
// BURIED slots beforehand.
const CDB_ATOM_OTERM *RTM_FFC::trace_to_oterm(const RTM_HIPI_SLOT &slot) const
{
    const RTM_HIPI_SLOT_MGR &mgr = *m_flow_state.hipi_slot_mgr();
    const RTM_RNL_NETLIST &view = *m_flow_state.rnl_netlist();
    RTM_CHECK_TEXT(slot.get_type() != RTM_NODE_TYPE_FF && slot.get_type() != RTM_NODE_TYPE_BURIED,
                   "slot.get_type() != RTM_NODE_TYPE_FF && slot.get_type() != RTM_NODE_TYPE_BURIED");
    RNL_NODE node = slot.get_keeper_site(mgr);
    RTM_CHECK_TEXT(!node.is_null(), "rnl_node");
    if (broadcast_verbose())
        rtm_dbg_print("tracing to oterm from %s", rnl_node_name(node, view).c_str());
    while (oterm_of(node, view) == nullptr) {
        RNL_EDGE only;
        int count = 0;
        // Skipped edges are left out of the count, so a node with three fan-ins of which two are
        // skipped still has one way back and the walk goes on.
        for (RNL_EDGE e : view.fanin_edges(node)) {
            if (m_flow_state.m_skip && m_flow_state.m_skip->skip_rnl_edge(e, false, false, true, false))
                continue;
            only = e;
            ++count;
        }
        // With several candidates there is no single signal behind the slot, and with none there
        // is nowhere to go. The node stays where it is, so the lookup after the loop yields null.
        if (count != 1)
            break;
        RTM_CHECK_TEXT(!only.is_null(), "first_synch_edge");
        node = view.get_src_node(only);
        RTM_CHECK_TEXT(!node.is_null(), "rnl_node");
        if (broadcast_verbose())
            rtm_dbg_print("    back to %s", rnl_node_name(node, view).c_str());
    }
    const CDB_ATOM_OTERM *oterm = oterm_of(node, view);
    if (broadcast_verbose())
        rtm_dbg_print("    %s an oterm", oterm ? "found" : "did not find");
    return oterm;
}

// Names the broadcast signal responsible for a constraint, in two attempts. For both accepted
// types it first looks behind an empty original register site at the constraint's first edge; a
// static-hold constraint then gets a second chance along its hold path. fix_broadcast_signal
// requires a non-null answer, so null here means the constraint cannot be handed to it.
const CDB_ATOM_OTERM *RTM_FFC::get_broadcast_oterm_from_sp_constraint(const RBF_EDGE &edge) const
{
    if (edge.get_type() != RBF_EDGE::ARCHITECTURAL && edge.get_type() != RBF_EDGE::STATIC_HOLD)
        return nullptr;
    const RTM_DUAL_GRAPH &dg = *m_flow_state.dual_graph();
    const RTM_HIPI_SLOT_MGR &mgr = *m_flow_state.hipi_slot_mgr();
    const int32_t e1 = edge.get_edge1();
    RTM_CHECK_TEXT(e1 >= 0 && static_cast<uint32_t>(e1) < dg.get_num_edges(), "is_valid_edge_id(edge_id)");
    const RDG_EDGE &d1 = dg.get_edge(static_cast<RDG_EDGE_ID>(e1));
    // This is the register count stored on the edge; the cumulative retiming solution is not
    // applied to it.
    if (d1.get_reg_count() < 1) {
        // An empty site that held an original register in a routing element (a depopulated
        // flip-flop): the signal behind it. Any other empty site (a routing slot that never held
        // a register, which every hold constraint may start at) names no signal here.
        const RTM_HIPI_SLOT slot = mgr.get_slot_from_slot_id(static_cast<int>(d1.get_hipi_slot_id()));
        // The two type tests keep out the slots that trace_to_oterm refuses with a check.
        if (slot.is_original_ff_register() && slot.get_type() != RTM_NODE_TYPE_BURIED &&
            slot.get_type() != RTM_NODE_TYPE_FF) {
            const CDB_ATOM_OTERM *oterm = trace_to_oterm(slot);
            // A trace that finds no term, or one with too little fan-out, does not settle the
            // matter: a static-hold constraint still falls through to the path search below.
            if (oterm != nullptr && has_broadcast_fanout(oterm))
                return oterm;
        }
    }
    if (edge.get_type() != RBF_EDGE::STATIC_HOLD)
        return nullptr;
    return get_broadcast_oterm_on_hold_path(edge);
}

// Picks one hold path that joins the constraint's two keeper sites and returns the first output
// term on it, counted from the source, whose fan-out reaches the broadcast minimum. Null covers
// both a constraint without a matching path, which is also warned about, and a path without such a
// term.
const CDB_ATOM_OTERM *RTM_FFC::get_broadcast_oterm_on_hold_path(const RBF_EDGE &edge) const
{
    const RTM_DUAL_GRAPH &dg = *m_flow_state.dual_graph();
    const RTM_HIPI_SLOT_MGR &mgr = *m_flow_state.hipi_slot_mgr();
    const RTM_RNL_NETLIST &view = *m_flow_state.rnl_netlist();
    // An id outside the dual graph becomes a null node, which the path matching below rejects, so
    // a bad end leads to the warning and not to an out-of-range lookup.
    auto keeper_of = [&](int32_t id) {
        if (id < 0 || static_cast<uint32_t>(id) >= dg.get_num_edges())
            return RNL_NODE();
        const RDG_EDGE &d = dg.get_edge(static_cast<RDG_EDGE_ID>(id));
        return mgr.get_slot_from_slot_id(static_cast<int>(d.get_hipi_slot_id())).get_keeper_site(mgr);
    };
    const RNL_NODE first = keeper_of(edge.get_edge1()), last = keeper_of(edge.get_edge2());
    // The hold paths from the constraint's source to its destination; the last one between the
    // two sites counts.
    std::vector<RTM_NC_PATH> paths;
    // (The search runs backwards from the dual-graph node that the destination site enters to
    // the one that the source site leaves.)
    const int32_t e1 = edge.get_edge1(), e2 = edge.get_edge2();
    const bool valid = e1 >= 0 && e2 >= 0 && static_cast<uint32_t>(e1) < dg.get_num_edges() &&
                       static_cast<uint32_t>(e2) < dg.get_num_edges();
    // Without static-hold data the path list stays empty, and the function ends in the same
    // warning and null result as when no path matches.
    RTM_HOLD *hold = m_flow_state.static_hold_available() ? m_flow_state.static_hold() : nullptr;
    if (hold != nullptr && valid)
        hold->enumerate_hold_paths(static_cast<int32_t>(dg.get_edge(static_cast<RDG_EDGE_ID>(e2)).get_dst_node_id()),
                                   static_cast<int32_t>(dg.get_edge(static_cast<RDG_EDGE_ID>(e1)).get_src_node_id()),
                                   &paths);
    if (broadcast_verbose()) {
        rtm_dbg_print("    hold paths of the constraint: %zu (sites %s and %s)", paths.size(),
                      first.is_null() ? "INVALID" : rnl_node_name(first, view).c_str(),
                      last.is_null() ? "INVALID" : rnl_node_name(last, view).c_str());
        for (const RTM_NC_PATH &p : paths)
            for (const RTM_NC_PATH_NODE &n : p) {
                const CDB_ATOM_OTERM *o = oterm_of(n.m_node, view);
                rtm_dbg_print("      %s%s", rnl_node_name(n.m_node, view).c_str(),
                              o ? (" (output, " + std::to_string(o->get_num_fanouts(CDB_TRAVERSE_HIER)) + " fan-outs)").c_str() : "");
            }
    }
    const RTM_NC_PATH *match = nullptr;
    // The enumeration works between dual-graph nodes, so its paths may start or end at other sites
    // than the constraint's; both end sites are compared to filter those out. The loop has no
    // break, which is what makes a later match replace an earlier one.
    for (const RTM_NC_PATH &p : paths)
        if (!p.empty() && !first.is_null() && !last.is_null() && p.front().m_node == first && p.back().m_node == last)
            match = &p;
    if (match == nullptr) {
        rtm_dbg_print("WARNING: get_broadcast_oterm_from_sp_constraint found a hold constraint with no valid path!");
        return nullptr;
    }
    for (const RTM_NC_PATH_NODE &n : *match)
        if (const CDB_ATOM_OTERM *oterm = oterm_of(n.m_node, view); oterm != nullptr && has_broadcast_fanout(oterm))
            return oterm;
    return nullptr;
}

// Depth-first walk that appends the slot of each keeper site it meets to all, and to leaves those
// from which some onward route meets no further slot. It returns true if the node is a slot
// itself, or if it has fan-out and each branch returned true. For example, if slot A feeds slot B
// and a plain input term, and B feeds nothing, the term returns false and both A and B are leaves.
bool RTM_FFC::collect_broadcast_slots_from(RNL_NODE node, const std::string &indent, std::set<int> &visited,
                                           std::vector<int> &all, std::vector<int> &leaves) const
{
    const RTM_RNL_NETLIST &view = *m_flow_state.rnl_netlist();
    const RTM_HIPI_SLOT_MGR &mgr = *m_flow_state.hipi_slot_mgr();
    RTM_CHECK_TEXT(!node.is_null(), "node");
    // The walk expects a tree: reaching a node a second time, through reconverging branches or a
    // loop, fails this check. The insert is part of the checked expression, so it is also what
    // fills the set.
    RTM_CHECK_TEXT(visited.insert(node.get_id()).second, "!visited.exists(id)");
    const bool keeper = mgr.is_node_keeper_site(node);
    if (broadcast_verbose())
        rtm_dbg_print("%sexploring%s: %s", indent.c_str(), keeper ? " (it's a slot!)" : "", rnl_node_name(node, view).c_str());
    bool has_fanout = false, failed = false;
    // An input term ends the branch with has_fanout still false. If it is also a keeper site it
    // therefore becomes a leaf slot; otherwise it reports failure to its parent.
    if (is_iterm(node, view)) {
        if (broadcast_verbose())
            rtm_dbg_print("%siterm, so stop traversing", indent.c_str());
    } else {
        for (RNL_EDGE e : view.fanout_edges(node)) {
            const RNL_NODE dst = view.get_dst_node(e);
            if (dst.is_null() || (m_flow_state.m_skip && m_flow_state.m_skip->skip_rnl_edge(e, false, false, true, false)))
                continue;
            has_fanout = true;
            // A failed branch sets a flag and does not stop the loop, because the slots on the
            // remaining branches must still be collected.
            if (!collect_broadcast_slots_from(dst, indent + "|", visited, all, leaves))
                failed = true;
        }
    }
    if (keeper) {
        const int slot = mgr.get_anchor_id_of_keeper(node);
        all.push_back(slot);
        // Having slots on some branches is not enough to escape being a leaf; one branch without a
        // slot makes this slot the last one on that route.
        if (failed || !has_fanout) {
            leaves.push_back(slot);
            if (broadcast_verbose())
                rtm_dbg_print("%salso a leaf slot! (%s)", indent.c_str(), rnl_node_name(node, view).c_str());
        }
        // A slot reports success even when it is a leaf, so the slots upstream of it are not
        // marked as leaves on its account.
        return true;
    }
    return has_fanout && !failed;
}

void RTM_FFC::collect_broadcast_slots(const CDB_ATOM_OTERM *oterm, std::vector<int> &all, std::vector<int> &leaves) const
{
    const TDB_NETLIST *tdb = m_flow_state.rnl_netlist()->get_tdb_netlist();
    const TDB_NODE *t = tdb ? tdb->get_tdb_node_from_oterm(oterm) : nullptr;
    RTM_CHECK_TEXT(t != nullptr, "oterm_rnl");
    const RNL_NODE start = m_flow_state.rnl_netlist()->get_rnl_node_of_tdb_node(t);
    RTM_CHECK_TEXT(!start.is_null(), "oterm_rnl");
    std::set<int> visited;
    // The result of the walk is not needed: if the term reaches no slot, both lists simply stay as
    // they were passed in.
    collect_broadcast_slots_from(start, "|", visited, all, leaves);
}

// Disables an architectural constraint whose first edge sits in a leaf slot and lifts the register
// capacity there. Returns false, with nothing changed, for other slots. The constraint's first
// edge must be a valid dual-graph edge, as it is looked up without a range test.
bool RTM_FFC::remove_arch_constraint_on_leaf(RBF_EDGE &edge, const std::set<int> &leaves)
{
    RTM_CHECK_TEXT(edge.get_type() == RBF_EDGE::ARCHITECTURAL, "rbf_edge.get_type() == RBF_EDGE::ARCHITECTURAL");
    RTM_DUAL_GRAPH &dg = *m_flow_state.dual_graph();
    const RDG_EDGE &d = dg.get_edge(static_cast<RDG_EDGE_ID>(edge.get_edge1()));
    if (!leaves.count(static_cast<int>(d.get_hipi_slot_id())))
        return false;
    if (broadcast_verbose())
        rtm_dbg_print("Removing arch constraint on leaf node: %s", slot_site_name(edge.get_edge1()).c_str());
    edge.set_type(RBF_EDGE::DISABLED);
    const RDG_NODE_ID u = d.get_src_node_id(), v = d.get_dst_node_id();
    if (u != RDG_INVALID_NODE_ID) {
        const RDG_NODE &src = dg.get_node(u);
        // Parallel edges between the same two nodes gain or lose registers together when the nodes
        // are retimed, so one edge left at its old capacity would still limit the others. All
        // edges from u to v are raised, not just the one in the leaf slot.
        for (auto it = src.begin_out_edges(dg), e = src.end_out_edges(dg); it != e; ++it) {
            RDG_EDGE &x = dg.get_edge(*it);
            if (x.get_dst_node_id() == v)
                x.m_reg_capacity = 127;
        }
    }
    return true;
}

// One end in the broadcast tree is enough to disable the constraint, whether it is the source or
// the destination. Unlike the architectural case, the slots passed in are those of the whole tree
// and not just its leaves.
bool RTM_FFC::remove_hold_constraint(RBF_EDGE &edge, const std::set<int> &slots)
{
    RTM_CHECK_TEXT(edge.get_type() == RBF_EDGE::STATIC_HOLD, "rbf_edge.get_type() == RBF_EDGE::STATIC_HOLD");
    const RTM_DUAL_GRAPH &dg = *m_flow_state.dual_graph();
    auto slot_of = [&](int32_t id) {
        return id >= 0 && static_cast<uint32_t>(id) < dg.get_num_edges()
                   ? static_cast<int>(dg.get_edge(static_cast<RDG_EDGE_ID>(id)).get_hipi_slot_id())
                   : -1;
    };
    if (!slots.count(slot_of(edge.get_edge1())) && !slots.count(slot_of(edge.get_edge2())))
        return false;
    if (broadcast_verbose())
        rtm_dbg_print("Removing hold constraint between nodes: %s and %s", slot_site_name(edge.get_edge1()).c_str(),
                      slot_site_name(edge.get_edge2()).c_str());
    edge.set_type(RBF_EDGE::DISABLED);
    return true;
}

// Relaxes one broadcast signal completely: it finds the signal from the blocking constraint,
// records it, collects its slots and then disables the affected constraints across the whole
// graph, not only the one passed in. The signal must not have been relaxed before, and the
// constraint must be one for which get_broadcast_oterm_from_sp_constraint finds a term.
void RTM_FFC::fix_broadcast_signal(RBF_EDGE &edge)
{
    RTM_CHECK_TEXT(RTM_CFG::RTM_ENABLE_FF_OF_BROADCAST_SIGNALS, "RTM_CFG::RTM_ENABLE_FF_OF_BROADCAST_SIGNALS");
    if (broadcast_verbose()) {
        rtm_dbg_print("fixing a constraint caused by broadcast!");
        rtm_dbg_print("    %s", edge.to_string().c_str());
        rtm_dbg_print("    constraint src: %s", slot_site_name(edge.get_edge1()).c_str());
        rtm_dbg_print("    constraint dst: %s", slot_site_name(edge.get_edge2()).c_str());
    }
    const CDB_ATOM_OTERM *oterm = get_broadcast_oterm_from_sp_constraint(edge);
    RTM_CHECK_TEXT(oterm != nullptr, "broadcast_oterm");
    RTM_CONSTRAINT_GRAPH &cg = *m_flow_state.constraint_graph();
    RTM_CHECK_TEXT(!cg.broadcast_signal_is_relaxed(oterm),
                   "!m_flow_state.constraint_graph()->broadcast_signal_is_relaxed(broadcast_oterm)");
    cg.record_broadcast_oterm(oterm);
    std::vector<int> all, leaves;
    collect_broadcast_slots(oterm, all, leaves);
    if (broadcast_verbose()) {
        const TDB_NETLIST *tdb = m_flow_state.rnl_netlist()->get_tdb_netlist();
        const TDB_NODE *t = tdb ? tdb->get_tdb_node_from_oterm(oterm) : nullptr;
        RTM_CHECK_TEXT(t != nullptr, "oterm_tdb");
        rtm_dbg_print("fixing broadcast oterm: %s",
                      rnl_node_name(m_flow_state.rnl_netlist()->get_rnl_node_of_tdb_node(t), *m_flow_state.rnl_netlist()).c_str());
    }
    if (broadcast_verbose())
        rtm_dbg_print("broadcast fanout summary: found %lu slots fed by broadcast (%lu leaf)",
                      static_cast<unsigned long>(all.size()), static_cast<unsigned long>(leaves.size()));
    const std::set<int> all_set(all.begin(), all.end()), leaf_set(leaves.begin(), leaves.end());
    // Constraints are disabled in place by changing their type, so the ids stay stable during the
    // loop; ids without an edge are passed over. Architectural constraints are tested against the
    // leaf slots and hold constraints against the full set.
    for (uint32_t i = 0; i < cg.get_num_edge_ids(); ++i) {
        RBF_EDGE *c = cg.get_edge(i);
        if (c == nullptr)
            continue;
        if (c->get_type() == RBF_EDGE::ARCHITECTURAL)
            remove_arch_constraint_on_leaf(*c, leaf_set);
        else if (c->get_type() == RBF_EDGE::STATIC_HOLD)
            remove_hold_constraint(*c, all_set);
    }
}
