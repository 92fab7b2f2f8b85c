// Constraints that guard special register sites: power-up CARE registers (with the closure of the
// registers behind a constraint and the Fast Forward trade of constraints for don't-care
// registers), variable-latency limits, forward-only synchronizers, the Q feedback hold
// restriction of LAB registers and the fixed latency between paired RAM read and write registers.
#include <climits>
#include <deque>
#include <string>

#include "host/support/gen/gen_profiler.h"
#include "host/support/msg/msg_debug.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "graphs/rtm_constraint_graph.h"
#include "core/rtm_dbg.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "flow/rtm_flow_state.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "netlist/rtm_misc.h"
#include "netlist/rtm_netlist_paths.h"
#include "restrictions/rtm_synchronizer.h"
#include "device/rtm_vlat_info.h"

namespace {

bool powerup_verbose() { return RTM_CFG::RTM_INITIAL_CONDITION_DONT_CARE_VERBOSE; }
bool powerup_dump_constraints() { return RTM_CFG::RTM_DUMP_TIMING_CONSTRAINTS; }
// Requires the dump flag and an enabled debug message level together; the flag alone prints
// nothing at the places that use this test.
bool dump_constraints_msg()
{
    return RTM_CFG::RTM_DUMP_TIMING_CONSTRAINTS && MSG_D::debug_messages_enabled() && MSG_D("RTM", 2).is_enabled();
}

// Callers use the result without a null test, so these passes can only run on a dual graph that
// has a slot manager.
const RTM_HIPI_SLOT_MGR &powerup_slot_mgr_of(const RTM_DUAL_GRAPH &graph)
{
    const RTM_HIPI_SLOT_MGR *mgr = graph.get_hipi_slot_mgr();
    RTM_CHECK_TEXT(mgr != nullptr, "m_hipi_slot_mgr != nullptr");
    return *mgr;
}

std::string powerup_slot_text(const RTM_HIPI_SLOT_MGR &mgr, const RTM_HIPI_SLOT &slot) { return slot.get_string(mgr); }

// Register sites of the netlist: FF slots and pre-placed routing-register slots.
bool is_register_slot(const RTM_HIPI_SLOT &slot) { return slot.is_original_ff_register(); }

} // namespace

// ---------------------------------------------------------------------------------------------
// Power-up constraints

void RTM_CONSTRAINT_GRAPH::add_power_up_care_constraints(RTM_FLOW_STATE &flow_state)
{
    add_power_up_care_constraints(flow_state.power_up_map());
}

void RTM_CONSTRAINT_GRAPH::add_power_up_care_constraints(RTM_POWER_UP_MAP *power_up_map)
{
    GEN_PROFILER profiler("RTM", "add_power_up_care_constraints");
    if (powerup_verbose())
        rtm_dbg_print("add_power_up_care_constraints");
    // Each node gets up to two limits on its retiming value r(n): CARE registers on its in-edges
    // give r(n) <= 0, those on its out-edges give r(n) >= 0. With both, r(n) is fixed at 0.
    for (uint32_t n = 0; n < get_num_nodes(); ++n) {
        // The flag is shared by the two calls for one node: if the in-edges set it, the out-edges
        // are not examined. It starts afresh for the next node.
        bool stop = false;
        add_power_up_care_constraint_for_node(static_cast<RDG_NODE_ID>(n), power_up_map, true, stop);
        add_power_up_care_constraint_for_node(static_cast<RDG_NODE_ID>(n), power_up_map, false, stop);
    }
}

// Scans one side of a node for registers whose power-up value matters and adds a single constraint
// for the whole side. All such registers are recorded as the leaves behind that constraint, so
// that set_power_up_dont_care can later give them up together.
void RTM_CONSTRAINT_GRAPH::add_power_up_care_constraint_for_node(RDG_NODE_ID rdg_node_id,
                                                                 RTM_POWER_UP_MAP *power_up_map, bool incoming,
                                                                 bool &stop)
{
    if (stop)
        return;
    const RTM_HIPI_SLOT_MGR &mgr = powerup_slot_mgr_of(m_dual_graph);
    const RDG_NODE &node = m_dual_graph.get_node(rdg_node_id);
    RTM_POWER_UP_KEY_SET leaves;
    bool found = false;
    int32_t first_care_edge = -1;
    const RDG_EDGE_ID_ITERATOR begin = incoming ? node.begin_in_edges(m_dual_graph) : node.begin_out_edges(m_dual_graph);
    const RDG_EDGE_ID_ITERATOR end = incoming ? node.end_in_edges(m_dual_graph) : node.end_out_edges(m_dual_graph);
    for (RDG_EDGE_ID_ITERATOR it = begin; it != end; ++it) {
        const RDG_EDGE_ID e = *it;
        const int32_t slot_id = static_cast<int32_t>(m_dual_graph.get_edge(e).get_hipi_slot_id());
        // A don't-touch slot ends the work for this node on both sides, and CARE registers already
        // found on this side are dropped with it.
        if (m_dont_touch_mgr != nullptr && m_dont_touch_mgr->is_slot_dont_touch(slot_id)) {
            stop = true;
            return;
        }
        const RTM_HIPI_SLOT slot = mgr.get_slot_from_slot_id(slot_id);
        if (powerup_verbose())
            rtm_dbg_print("Visiting outgoing slot (%d)%s", slot_id, powerup_slot_text(mgr, slot).c_str());
        if (!is_register_slot(slot))
            continue;
        const RTM_POWER_UP_VALUE *value = nullptr;
        if (power_up_map != nullptr) {
            auto found_it = power_up_map->find(static_cast<uint32_t>(slot_id));
            if (found_it != power_up_map->end())
                value = &found_it->second;
        }
        // Without a known power-up state the register cannot be classed, so the node gets no
        // constraint from this side. A null map has the same effect at the first register found.
        if (value == nullptr) {
            RTM_INTERNAL_WARNING("Failed to find reg powers_up state for slot!");
            stop = true;
            return;
        }
        if (!value->m_dont_care) {
            // The first CARE edge goes into the constraint's key; the later ones only join the
            // leaves.
            if (!found) {
                found = true;
                first_care_edge = e;
            }
            // Leaf keys have r_val 0 and node -1, which keeps them distinct from constraint keys,
            // whose r_val is 1 or -1.
            leaves.insert(RTM_POWER_UP_KEY{0, -1, e});
        }
    }
    if (!found || stop)
        return;
    const RTM_POWER_UP_KEY key{incoming ? 1 : -1, rdg_node_id, first_care_edge};
    // Leaves are recorded only for a new edge. If an equal constraint exists, it keeps the key and
    // the leaves it was created with.
    if (add_power_up_constraint(rdg_node_id, incoming, 0, key)) {
        if (powerup_verbose())
            rtm_dbg_print("Restricted by power-up CARE, added a constraint r(%d) %s 0, key: (rdg_edge_id %u, "
                          "rd_node_id %u, r_val %d)",
                          rdg_node_id, incoming ? "<=" : ">=", static_cast<uint32_t>(first_care_edge),
                          static_cast<uint32_t>(rdg_node_id), key.r_val);
        m_power_up_dependencies[key].insert(leaves.begin(), leaves.end());
    }
}

// Writes a bound on r(n) as an edge to or from the host, whose own value serves as zero. An upper
// bound is the edge host -> n with the weight itself; a lower bound is n -> host with the weight
// negated, so r(n) >= 2 is stored as -2. Returns whether the edge is new.
bool RTM_CONSTRAINT_GRAPH::add_power_up_constraint(RDG_NODE_ID rdg_node_id, bool upper, int32_t weight,
                                                   const RTM_POWER_UP_KEY &key)
{
    const uint32_t h = static_cast<uint32_t>(checked_host_node_id());
    const uint32_t n = static_cast<uint32_t>(rdg_node_id);
    bool is_new = false;
    RBF_EDGE *edge = upper ? add_direct_edge(h, n, weight, RBF_EDGE::POWER_UP, -1, -1, &is_new)
                           : add_direct_edge(n, h, -weight, RBF_EDGE::POWER_UP, -1, -1, &is_new);
    // An existing edge keeps its key, because its recorded dependencies hang on that key.
    if (is_new)
        m_power_up_constraint_keys[static_cast<uint32_t>(edge->get_id())] = key;
    return is_new;
}

// Walks the dependencies breadth first from one key and collects the dual-graph edges of the
// registers at the leaves. A key with dependencies is only expanded; a key without any counts as a
// leaf. For a constraint over CARE edges 4 and 9, the result is {4, 9}.
void RTM_CONSTRAINT_GRAPH::collect_power_up_group(const RTM_POWER_UP_KEY &key, std::set<int32_t> &out) const
{
    const RTM_HIPI_SLOT_MGR *mgr = m_dual_graph.get_hipi_slot_mgr();
    std::deque<RTM_POWER_UP_KEY> queue{key};
    RTM_POWER_UP_KEY_SET visited;
    while (!queue.empty()) {
        const RTM_POWER_UP_KEY x = queue.front();
        queue.pop_front();
        // The visited set handles keys reached twice and ends the walk even if the dependencies
        // form a cycle.
        if (!visited.insert(x).second)
            continue;
        auto it = m_power_up_dependencies.find(x);
        if (it != m_power_up_dependencies.end()) {
            for (const RTM_POWER_UP_KEY &k : it->second)
                queue.push_back(k);
            continue;
        }
        const RDG_EDGE_ID e = x.rdg_edge_id;
        // A key without a valid edge, or a graph without a slot manager, adds nothing to the group
        // rather than failing.
        if (e < 0 || !m_dual_graph.is_valid_edge_id(e) || mgr == nullptr)
            continue;
        const int32_t slot_id = static_cast<int32_t>(m_dual_graph.get_edge(e).get_hipi_slot_id());
        if (is_register_slot(mgr->get_slot_from_slot_id(slot_id)))
            out.insert(e);
    }
}

// Leaves out untouched when the constraint has no key or no recorded dependencies, so an empty
// group means that there is nothing to trade for this edge. Passing an edge of another type is an
// error.
void RTM_CONSTRAINT_GRAPH::collect_power_up_group_of_edge(const RBF_EDGE *rbf_edge, std::set<int32_t> &out) const
{
    RTM_CHECK_TEXT(rbf_edge != nullptr, "rbf_edge != nullptr");
    RTM_CHECK_TEXT(rbf_edge->get_type() == RBF_EDGE::POWER_UP, "rbf_edge->get_type() == RBF_EDGE::POWER_UP");
    if (m_power_up_constraint_keys.empty())
        return;
    auto key_it = m_power_up_constraint_keys.find(static_cast<uint32_t>(rbf_edge->get_id()));
    if (key_it == m_power_up_constraint_keys.end())
        return;
    auto dep_it = m_power_up_dependencies.find(key_it->second);
    if (dep_it == m_power_up_dependencies.end() || dep_it->second.empty())
        return;
    collect_power_up_group(key_it->second, out);
}

// Builds the whole group just to test it for emptiness, so a caller that also needs the registers
// should collect them directly.
bool RTM_CONSTRAINT_GRAPH::has_power_up_group(const RBF_EDGE *rbf_edge) const
{
    std::set<int32_t> group;
    collect_power_up_group_of_edge(rbf_edge, group);
    return !group.empty();
}

void RTM_CONSTRAINT_GRAPH::set_power_up_dont_care(RTM_FLOW_STATE &flow_state)
{
    set_power_up_dont_care(flow_state.power_up_map());
}

// Trades power-up constraints for registers: each eligible constraint is disabled, and the
// registers behind it become don't-care in the caller's map. It changes both the graph and the
// map, so they have to belong to the same state.
void RTM_CONSTRAINT_GRAPH::set_power_up_dont_care(RTM_POWER_UP_MAP *power_up_map)
{
    const uint32_t h = static_cast<uint32_t>(checked_host_node_id());
    const RTM_HIPI_SLOT_MGR &mgr = powerup_slot_mgr_of(m_dual_graph);
    for (uint32_t id = 0; id < get_num_edge_ids(); ++id) {
        RBF_EDGE *edge = get_edge(id);
        if (edge == nullptr || edge->get_type() != RBF_EDGE::POWER_UP)
            continue;
        // Edges that start at the host are the upper bounds r(n) <= 0. They stay in force unless
        // hybrid retiming is enabled, so by default only the lower bounds are traded.
        if (edge->get_src_node_id() == h && !RTM_CFG::RTM_ENABLE_CCYCLE_HYBRID_RETIMING)
            continue;
        std::set<int32_t> group;
        collect_power_up_group_of_edge(edge, group);
        // With no registers to give up, the constraint has to stay active.
        if (group.empty())
            continue;
        edge->set_type(RBF_EDGE::DISABLED);
        mark_edge_super_cts_dirty(*edge);
        for (int32_t d : group) {
            // One register can stand behind the constraints of several nodes, or have been given
            // up by an earlier call; it is handled once.
            if (m_power_up_dont_care_edges.count(d) != 0)
                continue;
            const int32_t slot_id = static_cast<int32_t>(m_dual_graph.get_edge(d).get_hipi_slot_id());
            const RTM_HIPI_SLOT slot = mgr.get_slot_from_slot_id(slot_id);
            RTM_CHECK_TEXT(slot.is_original_ff_register(),
                           "m_hipi_slot_mgr->get_slot_from_slot_id(slot_id).is_original_ff_register()");
            RTM_POWER_UP_VALUE *value = nullptr;
            if (power_up_map != nullptr) {
                auto it = power_up_map->find(static_cast<uint32_t>(slot_id));
                if (it != power_up_map->end())
                    value = &it->second;
            }
            // A null map or a slot without an entry ends up here. The scan that built the group
            // read the same kind of map, so the map passed now must still contain those slots.
            RTM_CHECK_TEXT(value != nullptr, "Failed to find reg powers_up state for slot!");
            value->m_dont_care = true;
            if (powerup_verbose())
                rtm_dbg_print("\t\tSetting %d (%s) to power_up dont_care", d,
                              rtm_get_rnl_node_short_name(slot.get_slot_node(mgr), &mgr, false).c_str());
            m_power_up_dont_care_edges.insert(d);
        }
    }
    // The keys and leaves are dropped for the remaining constraints as well, so these no longer
    // have a group and a second call disables nothing until new ones are added.
    // m_power_up_dont_care_edges is kept as the record of what was given up.
    m_power_up_constraint_keys.clear();
    m_power_up_dependencies.clear();
}

// ---------------------------------------------------------------------------------------------
// Variable-latency limits

void RTM_CONSTRAINT_GRAPH::add_vlat_constraints(int32_t max_enter, int32_t max_leave, RTM_VLAT_INFO *vlat_info)
{
    GEN_PROFILER profiler("RTM", "add_vlat_constraints");
    const uint32_t h = static_cast<uint32_t>(checked_host_node_id());
    for (uint32_t n = 0; n < get_num_nodes(); ++n) {
        const RDG_NODE &node = m_dual_graph.get_node(static_cast<RDG_NODE_ID>(n));
        if (node.m_vlat_types == 0)
            continue;
        // One limit for each direction, combined over all latency types of the node; -1 means that
        // no type has set one yet.
        int32_t limit[2] = {-1, -1};
        for (int t = 0; t < 4; ++t) {
            // m_vlat_types is a bit mask, so a node can have several types at once, and each of
            // them contributes its limits.
            if (((node.m_vlat_types >> t) & 1u) == 0)
                continue;
            for (int dir = 0; dir < 2; ++dir) {
                int32_t a = RTM_VLAT_INFO::get_default_vlat_limit(t, dir, max_enter, max_leave);
                int32_t g = RTM_VLAT_INFO::get_default_vlat_max_limit(t, dir, max_leave);
                if (vlat_info != nullptr) {
                    const bool has_record = vlat_info->has_vlat_info_node(n);
                    // Configured values replace the defaults only for the input and output types,
                    // and only in the direction whose number equals the type.
                    if (has_record && (t == IN_VLAT || t == OUT_VLAT) && dir == t) {
                        a = vlat_info->get_configured_add_pipelining(n, a, t, dir);
                        g = vlat_info->get_configured_add_pipelining_max(n, g, t, dir);
                    }
                    // The maximum g caps the limit a, and stands in for it when a is unset: a 5
                    // with g 3 gives 3, a -1 with g 3 gives 3, and a 5 with g -1 stays 5.
                    if (a >= 0 && g >= 0)
                        a = std::min(a, g);
                    else if (g >= 0)
                        a = g;
                    // The limits actually used are written back, unset ones as -1, so that the
                    // record agrees with the graph; min_nonnegative_of_four reads them from there.
                    if (has_record) {
                        RTM_VLAT_INFO_ENTRY &entry = vlat_info->get_vlat_info_node(n).get_entry(t);
                        entry.m_min_regs[dir] = a;
                        entry.m_max_regs[dir] = g;
                    }
                }
                // Keeps the tightest limit over the types. Values of 4, -1 and 2 leave 4, 4 and
                // then 2; an unset value never loosens one already found.
                if (a >= 0 && limit[dir] >= 0)
                    limit[dir] = std::min(limit[dir], a);
                else if (limit[dir] < 0)
                    limit[dir] = a;
            }
        }
        if (dump_constraints_msg()) {
            if (limit[0] >= 0)
                rtm_dbg_print("added vlat constraint %d -> %d weight %d", h, n, limit[0]);
            if (limit[1] >= 0)
                rtm_dbg_print("added vlat constraint %d -> %d weight %d", n, h, limit[1]);
        }
        if (limit[0] >= 0)
            add_direct_edge(h, n, limit[0], RBF_EDGE::VLAT_LIMIT, -1, -1);
        if (limit[1] >= 0)
            add_direct_edge(n, h, limit[1], RBF_EDGE::VLAT_LIMIT, -1, -1);
    }
}

// Repeats the combination of add_vlat_constraints from the stored records: values 4, -1, 2 and -1
// give 2. Zero is a real limit and wins over larger values; -1 is returned only when no type has a
// limit.
int32_t RTM_CONSTRAINT_GRAPH::min_nonnegative_of_four(const RTM_VLAT_INFO_NODE &record, int dir)
{
    int32_t best = -1;
    for (int t = 0; t < 4; ++t) {
        const int32_t v = record.get_entry(t).m_min_regs[dir];
        if (v >= 0 && (best < 0 || v < best))
            best = v;
    }
    return best;
}

// ---------------------------------------------------------------------------------------------
// Synchronizers

void RTM_CONSTRAINT_GRAPH::add_synchronizer_constraints(const RTM_SYNCHRONIZER &synchronizer)
{
    const uint32_t h = static_cast<uint32_t>(checked_host_node_id());
    const RTM_SYNCHRONIZER::SLOT_SET &slots = synchronizer.get_synchronizer_slots();
    // The set's iterator stops the run when the set is rehashed during the walk.
    for (uint32_t slot_id : slots) {
        const RDG_EDGE_ID e = m_dual_graph.get_rdg_edge_id_of_slot_id(static_cast<int32_t>(slot_id));
        // A synchronizer slot without an edge in this dual graph has nothing to constrain.
        if (e == RDG_INVALID_EDGE_ID)
            continue;
        RTM_CHECK_TEXT(m_dual_graph.is_valid_edge_id(e), "is_valid_edge_id(edge_id)");
        const uint32_t d = static_cast<uint32_t>(m_dual_graph.get_edge(e).get_dst_node_id());
        // Weight 0 towards the host means r(d) >= 0 for the node the register feeds. The slot's
        // own dual-graph edge is stored with it as the origin.
        RBF_EDGE *edge = add_direct_edge(d, h, 0, RBF_EDGE::SYNCHRONIZER_FW_ONLY, e, -1);
        if (powerup_dump_constraints()) {
            const RTM_HIPI_SLOT_MGR *mgr = m_dual_graph.get_hipi_slot_mgr();
            const std::string name = mgr != nullptr
                                         ? mgr->get_slot_from_slot_id(static_cast<int>(slot_id)).get_string(*mgr)
                                         : std::to_string(slot_id);
            rtm_dbg_print("added synchronizer constraint %u (rdg edge id %d, slot %s)", d, e, name.c_str());
        }
        // Resets the information kept for this edge id to the default, where information is
        // recorded at all.
        if (m_edge_info != nullptr)
            (*m_edge_info)[static_cast<uint32_t>(edge->get_id())] = RBF_EDGE_INFO();
    }
}

// Relaxes the constraints of slots now in the synchronizer set and returns how many were changed.
// It walks the dual-graph edges rather than the set, so the changes follow edge-id order.
uint32_t RTM_CONSTRAINT_GRAPH::update_synchronizer_fw_only_constraints(const RTM_SYNCHRONIZER &synchronizer)
{
    const uint32_t h = static_cast<uint32_t>(checked_host_node_id());
    const RTM_SYNCHRONIZER::SLOT_SET &slots = synchronizer.get_synchronizer_slots();
    uint32_t count = 0;
    for (uint32_t id = 0; id < m_dual_graph.get_num_edges(); ++id) {
        const RDG_EDGE &e = m_dual_graph.get_edge(static_cast<RDG_EDGE_ID>(id));
        if (!slots.contains(e.get_hipi_slot_id()))
            continue;
        RBF_EDGE *edge = find_edge_any_weight(static_cast<uint32_t>(e.get_dst_node_id()), h,
                                              RBF_EDGE::SYNCHRONIZER_FW_ONLY, RBF_EDGE::ALL_CLOCK_TRANSFERS);
        // Several slots can feed one node and share its constraint. The relaxed test keeps the
        // offset from being added twice and makes count a number of constraints, not of slots; a
        // repeated call with the same set returns 0.
        if (edge == nullptr || edge->has_relaxed_weight())
            continue;
        edge->relax_weight();
        // The weight changed in place, so the clock transfers that use the edge have to be marked
        // for a new solution.
        mark_edge_super_cts_dirty(*edge);
        ++count;
    }
    rtm_dbg_print("Updated %u forward-only synchronizer constraints", count);
    return count;
}

// ---------------------------------------------------------------------------------------------
// Q feedback hold

void RTM_CONSTRAINT_GRAPH::add_qfbk_hold_constraints()
{
    const RTM_HIPI_SLOT_MGR &mgr = powerup_slot_mgr_of(m_dual_graph);
    const RTM_RNL_NETLIST *view = mgr.get_rnl_netlist();
    for (int anchor_id : mgr.get_qfbk_node_ids()) {
        const RNL_NODE anchor_node = view->get_node(anchor_id);
        RTM_CHECK_TEXT(!anchor_node.is_null(), "anchor_node != nullptr");
        const RNL_NODE keeper_site = mgr.get_keeper_site_of_anchor(anchor_node);
        RTM_CHECK_TEXT(!keeper_site.is_null(), "keeper_site != nullptr");
        const bool is_qfbk_reg = keeper_site.is_reg();
        const RTM_HIPI_SLOT qfbk_slot = RTM_HIPI_SLOT::make_keeper_slot(keeper_site, mgr);
        RTM_CHECK_TEXT(qfbk_slot.get_type() == RTM_NODE_TYPE_FF, "qfbk_slot.is_ff_qfbk()");
        RTM_CHECK_TEXT(qfbk_slot.is_rtm_invariant_oterm(), "is_rtm_invariant_oterm()");
        RTM_CHECK_TEXT(qfbk_slot.get_rtm_invariant_oterm().is_qfbk(), "qfbk_slot.is_ff_qfbk()");
        const CDB_ATOM_NODE *atom = qfbk_slot.get_atom_node(mgr);
        RTM_CHECK_TEXT(atom != nullptr && rtm_atom_is_lab_ff(atom), "atom != nullptr && rtm_atom_is_lab_ff(atom)");
        // Goes from the feedback slot to its atom and from there to the normal register output,
        // which yields the partner slot.
        CDB_ATOM_OTERM *oterm = mgr.get_reg_out_oterm(atom);
        RTM_CHECK_TEXT(oterm != nullptr, "oterm != nullptr");
        const RNL_NODE oterm_node = mgr.get_keeper_node_of_ff_oterm(oterm);
        RTM_CHECK_TEXT(!oterm_node.is_null(), "oterm != nullptr");
        const RTM_HIPI_SLOT ff_slot = mgr.make_slot(oterm_node);
        const RNL_NODE ff_keeper = ff_slot.get_keeper_site(mgr);
        const bool is_ff_reg = !ff_keeper.is_null() && ff_keeper.is_reg();
        // One physical flip-flop serves both outputs, so the netlist must not start with a
        // register at both places.
        RTM_CHECK_TEXT(!(is_ff_reg && is_qfbk_reg), "!(is_ff_reg && is_qfbk_reg)");
        // The current use is 1 if either slot holds the register and 0 if none does. The limit
        // passed with it is 1, so a second register is never allowed.
        const int32_t num_reg = (is_ff_reg || is_qfbk_reg) ? 1 : 0;
        if (dump_constraints_msg())
            rtm_dbg_print("Adding QFBK hold constraint between edges %s and %s", ff_slot.get_string(mgr).c_str(),
                          qfbk_slot.get_string(mgr).c_str());
        add_slot_restriction_constraint(ff_slot.get_id(), qfbk_slot.get_id(), RBF_EDGE::RESTRICT_SLOT_USE, num_reg, 1);
    }
}

// ---------------------------------------------------------------------------------------------
// RAM read/write latency

void RTM_CONSTRAINT_GRAPH::add_ram_rw_latency_constraints(const RTM_RAM_RW_LATENCY_INFO *ram_rw_latency_info)
{
    RTM_CHECK_TEXT(ram_rw_latency_info != nullptr, "ram_rw_latency_info");
    RTM_CHECK_TEXT(RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS,
                   "RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS");
    const RTM_HIPI_SLOT_MGR &mgr = powerup_slot_mgr_of(m_dual_graph);
    const RTM_RNL_NETLIST &view = *mgr.get_rnl_netlist();
    // Each table entry is keyed by a pair of dual-graph nodes and names the netlist node that
    // connects the two registers.
    for (const auto &entry : ram_rw_latency_info->m_latency_info) {
        const uint32_t a = static_cast<uint32_t>(entry.first.first);
        const uint32_t b = static_cast<uint32_t>(entry.first.second);
        const int32_t latency = entry.second.latency;
        const RNL_NODE c = view.get_node(entry.second.node_id);
        RTM_CHECK_TEXT(!c.is_null(), "connect_node");
        size_t fanouts = 0;
        RNL_EDGE fanout;
        // The loops count the edges and remember the last one seen; since the count must be 1,
        // that last edge is the only one. The same holds for the fan-in below.
        for (RNL_EDGE e : view.fanout_edges(c)) {
            fanout = e;
            ++fanouts;
        }
        RTM_CHECK_TEXT(fanouts == 1, "connect_node->fanout_edges_size(rnl_netlist) == 1");
        size_t fanins = 0;
        RNL_EDGE fanin;
        for (RNL_EDGE e : view.fanin_edges(c)) {
            fanin = e;
            ++fanins;
        }
        RTM_CHECK_TEXT(fanins == 1, "connect_node->deprecated_synch_edges_size(rnl_netlist) == 1");
        const RNL_NODE src = view.get_src_node(fanin);
        RTM_CHECK_TEXT(!src.is_null(), "src_node");
        const RNL_NODE dst = view.get_dst_node(fanout);
        RTM_CHECK_TEXT(!dst.is_null(), "dst_node");
        // The two register slots are stored with the edge as its origin; the constraint itself
        // runs between the node pair a and b.
        const RDG_EDGE_ID e1 = m_dual_graph.get_rdg_edge_id_of_slot_id(RTM_HIPI_SLOT::make_keeper_slot(src, mgr).get_id());
        const RDG_EDGE_ID e2 = m_dual_graph.get_rdg_edge_id_of_slot_id(RTM_HIPI_SLOT::make_keeper_slot(dst, mgr).get_id());
        if (dump_constraints_msg())
            rtm_dbg_print("added ram latency constraint %u -> %u weight %d (regs %s -> %s)", a, b, latency,
                          rtm_get_rnl_node_short_name(src, &mgr, false).c_str(),
                          rtm_get_rnl_node_short_name(dst, &mgr, false).c_str());
        // The edge says r(b) <= r(a) + latency, so the latency is the room between the two nodes.
        add_direct_edge(a, b, latency, RBF_EDGE::RAM_RW_LATENCY_LIMIT, e1, e2);
    }
}

// Widens the latency constraints by amount in both the table and the graph: a latency of 2 with an
// edge weight of 2 becomes 5 and 5 for an amount of 3. add_ram_rw_latency_constraints must have
// run before, since each entry needs its edge.
void RTM_CONSTRAINT_GRAPH::add_ram_wr_latency_capacity(int32_t amount, RTM_RAM_RW_LATENCY_INFO *ram_wr_latency_info)
{
    RTM_CHECK_TEXT(ram_wr_latency_info != nullptr, "ram_wr_latency_info");
    RTM_CHECK_TEXT(RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS,
                   "RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS");
    auto &table = ram_wr_latency_info->m_latency_info;
    // The table's iterator stops the run when the table is rehashed during the walk.
    for (auto &entry : table) {
        const uint32_t a = static_cast<uint32_t>(entry.first.first);
        const uint32_t b = static_cast<uint32_t>(entry.first.second);
        entry.second.latency += amount;
        if (dump_constraints_msg())
            rtm_dbg_print("about to add capacity to edge %u -> %u", a, b);
        RBF_EDGE *edge = find_edge_any_weight(a, b, RBF_EDGE::RAM_RW_LATENCY_LIMIT, RBF_EDGE::ALL_CLOCK_TRANSFERS);
        RTM_CHECK_TEXT(edge != nullptr, "edge");
        const int32_t weight = amount + edge->get_stored_weight();
        // Keeps the new weight within the range of a signed 16-bit value. The table entry has
        // already been raised at this point.
        RTM_CHECK_TEXT(weight <= SHRT_MAX, "weight <= SHRT_MAX");
        edge->set_stored_weight(weight);
        // The edge was changed in place rather than inserted anew, so the clock transfers that use
        // it must be marked explicitly.
        mark_edge_super_cts_dirty(*edge);
    }
}
