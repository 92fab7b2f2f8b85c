// Power-up values of register moves: forward evaluation and backward BDD solving.
#include "resolution/rtm_initial_condition_moves.h"

#include <map>
#include <set>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/support/msg/msg_debug.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "core/rtm_dbg.h"
#include "flow/rtm_flow_state.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "core/rtm_hold.h"
#include "host/device/hipi/hipi_util.h"
#include "netlist/rtm_netlist_paths.h"
#include "resolution/rtm_resolution_internal.h"

// Finds the power-up values that registers must have after moving across a dual-graph node. A
// forward move evaluates the node's logic on the known values; a backward move makes the input
// terms BDD variables, requires the old values at the outputs and solves for the inputs. Edges are
// translated to driver terms through their slots, and edges with the same driver share one value.
// Both directions write the values into the last register of each edge's queue, then check what
// the slots accept. The hints, the trivial-node set and the cached reset values carry knowledge
// from one move to later ones.
RTM_INITIAL_CONDITION::RTM_INITIAL_CONDITION(RTM_FLOW_STATE *flow_state)
    : m_dual_graph(flow_state->dual_graph()), m_early_retiming(flow_state->is_in_early_rtm()),
      m_flow_state(flow_state), m_trivial_nodes(&flow_state->m_trivial_power_up_nodes)
{
}

// Sets neither the dual graph nor the flow state. Methods that resolve edges need a dual graph, as
// edge_slot checks, and reset_state_value returns false if either pointer is null.
RTM_INITIAL_CONDITION::RTM_INITIAL_CONDITION(bool early_retiming, RTM_TRIVIAL_POWER_UP_NODES *trivial_nodes)
    : m_early_retiming(early_retiming), m_trivial_nodes(trivial_nodes)
{
}

bool RTM_INITIAL_CONDITION::trace() const { return m_verbose && MSG_D::debug_level("RTM") >= 2; }

RTM_HIPI_SLOT RTM_INITIAL_CONDITION::edge_slot(RDG_EDGE_ID edge_id) const
{
    RTM_CHECK_TEXT(m_dual_graph && m_dual_graph->is_valid_edge_id(edge_id), "is_valid_edge_id(edge_id)");
    const RTM_HIPI_SLOT_MGR *mgr = m_dual_graph->get_hipi_slot_mgr();
    RTM_CHECK_TEXT(mgr != nullptr, "hipi_slot_mgr");
    return mgr->get_slot_from_slot_id(int(m_dual_graph->get_edge(edge_id).get_hipi_slot_id()));
}

CDB_ATOM_OTERM *RTM_INITIAL_CONDITION::get_slot_oterm(const RTM_HIPI_SLOT &slot) const
{
    const RTM_HIPI_SLOT_MGR &mgr = *m_dual_graph->get_hipi_slot_mgr();
    if (slot.get_type() != RTM_NODE_TYPE_BURIED)
        return slot.get_driver_oterm(mgr);
    // Buried registers: a DDIO drives with its first output; any other has no known driver.
    CDB_ATOM_NODE *atom = slot.get_atom_node(mgr);
    RTM_CHECK_TEXT(atom != nullptr, "atom != nullptr");
    if (atom->is_ddio()) {
        CDB_ATOM_OTERM *result_oterm = atom->oterms().empty() ? nullptr : atom->oterms().front();
        RTM_CHECK_TEXT(result_oterm != nullptr, "result_oterm != nullptr");
        return result_oterm;
    }
    // In don't-care mode an unknown driver is reported as null, which callers have to handle:
    // check_reconvergent_power_up turns it into a failed move, and a non-trivial
    // set_power_ups_on_queues treats it as an internal error.
    if (RTM_CFG::RTM_INITIAL_CONDITION_DONT_CARE)
        return nullptr;
    RTM_INTERNAL_ERROR("slot type = %s of atom %u", RTM_NODE_TYPE_name(slot.get_type()), atom->get_id());
}

CDB_ATOM_OTERM *RTM_INITIAL_CONDITION::get_edge_oterm(RDG_EDGE_ID edge_id) const
{
    return get_slot_oterm(edge_slot(edge_id));
}

RTM_NODE_TYPE RTM_INITIAL_CONDITION::get_edge_slot_type(RDG_EDGE_ID edge_id) const
{
    return edge_slot(edge_id).get_type();
}

bool RTM_INITIAL_CONDITION::is_edge_ce_loop_or_qfbk_ff(RDG_EDGE_ID edge_id) const
{
    RTM_HIPI_SLOT slot = edge_slot(edge_id);
    if (slot.get_type() != RTM_NODE_TYPE_FF || !slot.is_ce_loop_or_qfbk_ff())
        return false;
    RTM_CHECK_TEXT(slot.is_rtm_invariant_oterm(), "is_rtm_invariant_oterm()");
    return true;
}

// Collects one value per driver term and fails when two edges disagree. If two edges resolve to
// the same term, the first with high and the second with low, the map keeps high and the second
// call returns false. A clock-enable loop or qfbk register edge is accepted without being
// recorded. The hint is updated only for an accepted value.
bool RTM_INITIAL_CONDITION::check_reconvergent_power_up(RDG_EDGE_ID edge_id, bool power_up_high,
                                                        RTM_POWERUP_MAP &powerup_map)
{
    if (is_edge_ce_loop_or_qfbk_ff(edge_id))
        return true;
    CDB_ATOM_OTERM *t = get_edge_oterm(edge_id);
    if (!t) {
        if (RTM_CFG::RTM_INITIAL_CONDITION_DONT_CARE)
            return false;
        RTM_CHECK_TEXT(false, "oterm != nullptr");
    }
    auto r = powerup_map.emplace(t, power_up_high);
    if (r.second || r.first->second == power_up_high) {
        m_power_up_hints[t] = power_up_high;
        return true;
    }
    if (RTM_CFG::RTM_RESOLUTION_VERBOSE)
        rtm_dbg_print("Initial condition failed: conflicting reconvergent paths\n");
    return false;
}

// Feedback terms get the skip flag because they can be among the known values themselves; without
// it the walk would return the known value instead of computing the new one. Output edges come
// first, so a term in both lists is evaluated with the flag off, as compute_oterm_values keeps the
// first entry.
RTM_OTERM_START_LIST RTM_INITIAL_CONDITION::start_list(const std::vector<RDG_EDGE_ID> &output_edges,
                                                       const std::vector<RDG_EDGE_ID> &feedback_edges) const
{
    RTM_OTERM_START_LIST start;
    for (RDG_EDGE_ID e : output_edges)
        start.emplace_back(get_edge_oterm(e), false);
    for (RDG_EDGE_ID e : feedback_edges)
        start.emplace_back(get_edge_oterm(e), true);
    return start;
}

// An empty map counts as all low.
static bool all_low(const RTM_POWERUP_MAP &m)
{
    for (const auto &kv : m)
        if (kv.second)
            return false;
    return true;
}

void RTM_INITIAL_CONDITION::dump_edges(const std::vector<RDG_EDGE_ID> &edges, const std::string &indent) const
{
    if (!trace())
        return;
    for (RDG_EDGE_ID e : edges) {
        CDB_ATOM_OTERM *t = get_edge_oterm(e);
        const char *type = RTM_NODE_TYPE_name(get_edge_slot_type(e));
        if (t && t->get_atom())
            rtm_dbg_print("%s\t --> Edge %d Slot type = %s, Fed by ATOM %u\n", indent.c_str(), int(e), type,
                          t->get_atom()->get_id());
        else
            rtm_dbg_print("%s\t --> Edge %d Slot type = %s\n", indent.c_str(), int(e), type);
    }
}

void RTM_INITIAL_CONDITION::dump_power_up_map(const RTM_POWERUP_MAP &m, const std::string &indent) const
{
    if (!m_verbose)
        return;
    for (const auto &kv : m) {
        RTM_CHECK_TEXT(kv.first != nullptr, "oterm");
        RTM_CHECK_TEXT(kv.first->get_atom() != nullptr, "atom");
        rtm_dbg_print("%s\t + oterm of type %d from ATOM %u -> %s\n", indent.c_str(), kv.first->get_any_usage_as(),
                      kv.first->get_atom()->get_id(), kv.second ? "High" : "Low");
    }
}

void RTM_INITIAL_CONDITION::set_power_ups_on_queues(const RTM_POWERUP_MAP &solution,
                                                    const std::vector<RDG_EDGE_ID> &edges,
                                                    std::vector<RESOLUTION_EDGE_STATE> &edge_states, bool trivial,
                                                    const std::string &indent)
{
    for (RDG_EDGE_ID e : edges) {
        // The register being set is the last one in the edge's queue, so it must have been pushed
        // before this call.
        RTM_CHECK_TEXT(size_t(e) < edge_states.size() && !edge_states[size_t(e)].m_q.empty(), "!m_q.empty()");
        RESOLUTION_REG &reg = edge_states[size_t(e)].m_q.back();
        // In the trivial case the solution is not read, which is why callers pass an empty map;
        // edges without a driver term are then accepted as well.
        if (trivial) {
            reg.power_up_high = false;
        } else {
            CDB_ATOM_OTERM *t = get_edge_oterm(e);
            RTM_CHECK_TEXT(t != nullptr, "oterm != 0");
            auto it = solution.find(t);
            RTM_CHECK_TEXT(it != solution.end(), "Couldn't find initial condition on map!");
            reg.power_up_high = it->second;
        }
        reg.dont_care = false;
        // The hint lets a later backward move prefer the value just given to this term.
        if (CDB_ATOM_OTERM *t = get_edge_oterm(e))
            m_power_up_hints[t] = reg.power_up_high;
        if (trace())
            rtm_dbg_print("%s\t # Setting reg with id %d to power_up %s\n", indent.c_str(), int(reg.created_from_id),
                          reg.power_up_high ? "High" : "Low");
    }
}

bool RTM_INITIAL_CONDITION::check_power_up_restrictions(const RTM_POWERUP_MAP &solution,
                                                        const std::vector<RDG_EDGE_ID> &edges) const
{
    for (RDG_EDGE_ID e : edges) {
        RTM_NODE_TYPE kind = get_edge_slot_type(e);
        bool ff_kind = kind == RTM_NODE_TYPE_FF || kind == RTM_NODE_TYPE_FREE_FF;
        // Slots other than FF and FREE_FF are restricted only outside early retiming, and only if
        // one of the two HIPI power-up settings is on.
        if (!ff_kind && (m_early_retiming || (!RTM_CFG::RTM_HIPI_POWER_UP_LOW && !RTM_CFG::RTM_HIPI_POWER_UP_HIGH)))
            continue;
        CDB_ATOM_OTERM *t = get_edge_oterm(e);
        RTM_CHECK_TEXT(t != nullptr, "oterm != nullptr");
        if (m_early_retiming && !RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT && t->get_atom() && t->get_atom()->is_ff() &&
            CUT_HIPI_UTIL::is_ff_atom_a_simple_ff(t->get_atom()))
            continue;
        auto it = solution.find(t);
        RTM_CHECK_TEXT(it != solution.end(), "Couldn't find initial condition on map!");
        // FF slots must power up low. Other slots must be high when RTM_HIPI_POWER_UP_HIGH is set,
        // even if the low setting is on too, and low otherwise. So with the high setting on, a
        // high value fails on an FF slot and a low value fails on another slot. Only a refused
        // high value is counted in the statistics.
        if (ff_kind || !RTM_CFG::RTM_HIPI_POWER_UP_HIGH) {
            if (it->second) {
                rtm_stat_add(rtm_stat_failed_moves_alm_high_powerup);
                return false;
            }
        } else if (!it->second) {
            return false;
        }
    }
    return true;
}

bool RTM_INITIAL_CONDITION::compute_forward_power_ups(RTM_POWERUP_MAP &powerup_map,
                                                      const std::vector<RDG_EDGE_ID> &output_edges,
                                                      const std::vector<RDG_EDGE_ID> &feedback_edges,
                                                      std::vector<RESOLUTION_EDGE_STATE> &edge_states,
                                                      RDG_NODE_ID node_id, const std::string &indent)
{
    const bool trivial = all_low(powerup_map);
    const char *in = indent.c_str();
    // A node in this set was once solved with low values on both sides, so low inputs are known to
    // give low outputs and the walk can be left out. Forward and backward moves record the same
    // fact, so either can use an entry made by the other.
    if (trivial && m_trivial_nodes && m_trivial_nodes->find(uint32_t(node_id)) != m_trivial_nodes->end()) {
        if (m_verbose)
            rtm_dbg_print("%s ** Setting TRIVIAL power_up on queues for rdg node %d: **\n", in, int(node_id));
        set_power_ups_on_queues({}, output_edges, edge_states, true, indent);
        set_power_ups_on_queues({}, feedback_edges, edge_states, true, indent);
        return true;
    }
    RTM_OTERM_START_LIST start = start_list(output_edges, feedback_edges);
    RTM_INIT_COND_VISITOR<bool> visitor;
    visitor.m_verbose = m_verbose;
    if (m_verbose) {
        rtm_dbg_print("%s\t Input map for rdg node %d: **\n", in, int(node_id));
        dump_power_up_map(powerup_map, indent);
        rtm_dbg_print("%s\t Output edges:\n", in);
        dump_edges(output_edges, indent);
        rtm_dbg_print("%s\t Feedback-type edges:\n", in);
        dump_edges(feedback_edges, indent);
    }
    RTM_POWERUP_MAP result;
    bool ok = visitor.compute_oterm_values(start, powerup_map, result);
    if (ok) {
        if (m_verbose) {
            rtm_dbg_print("%s ** Dump output map for rdg node id %d: **\n", in, int(node_id));
            dump_power_up_map(result, indent);
            rtm_dbg_print("%s ** Setting power_up on queues: **\n", in);
        }
        // The values go into the queues and hints before the restrictions are checked, so a false
        // return from that check does not mean the edge states are unchanged.
        set_power_ups_on_queues(result, output_edges, edge_states, false, indent);
        set_power_ups_on_queues(result, feedback_edges, edge_states, false, indent);
        // Both sides must be low: low outputs that come from some high input say nothing about the
        // all-low case the shortcut relies on.
        if (trivial && all_low(result)) {
            if (m_verbose)
                rtm_dbg_print("%s ** Found TRIVIAL power_up solution for rdg node %d: **\n", in, int(node_id));
            if (m_trivial_nodes)
                m_trivial_nodes->insert(uint32_t(node_id));
        }
        ok = check_power_up_restrictions(result, output_edges) && check_power_up_restrictions(result, feedback_edges);
    }
    return ok;
}

bool RTM_INITIAL_CONDITION::solve_power_up_constraint(RTM_INIT_COND_BDD_VISITOR<BDD_ZBDD> &v,
                                                      const BDD_ZBDD &constraint,
                                                      const RTM_OTERM_VALUE_MAP<BDD_ZBDD> &vars,
                                                      RTM_POWERUP_MAP &solution,
                                                      const RTM_POWERUP_MAP &preferred_values) const
{
    BDD_ZBDD f = constraint;
    BDD_ZBDD fls = v.get_false();
    if (f == fls) {
        if (RTM_CFG::RTM_RESOLUTION_VERBOSE)
            rtm_dbg_print("Initial condition failed: no satisfying assignment!\n");
        return false;
    }
    // One satisfying assignment. The terms whose registers already have a power-up in this pass
    // keep that value where the constraint allows it (taken one term after the other, in term
    // order); the rest take the low-preferred path, and variables the path skips are free and
    // take the preference too.
    std::map<int32_t, bool> preferred;
    // Take the constraint a | b with both terms preferring low and a first in term order. Low is
    // accepted for a and leaves !a & b; low for b would make that false, so it is dropped and b
    // comes out high. A refused preference means the constraint already fixes the opposite value,
    // so the refused value cannot slip back in below.
    for (const auto &kv : vars) {
        auto h = preferred_values.find(kv.first);
        if (h == preferred_values.end())
            continue;
        preferred[int32_t(kv.second.variable())] = h->second;
        const BDD_ZBDD agreeing = f & (h->second ? kv.second : !kv.second);
        if (!(agreeing == fls))
            f = agreeing;
    }
    auto prefers_high = [&](int32_t var) {
        auto p = preferred.find(var);
        return p != preferred.end() && p->second;
    };
    v.m_var_values = ZTL_HASH_LITE<int32_t, bool>();
    BDD_ZBDD tru = v.get_true();
    // Follows one path to the true constant. A node that is not the false constant has at least
    // one child that is not false either, so if the low child is false the high one can be taken,
    // and the walk does not end in false.
    while (!(f == tru) && !(f == fls)) {
        BDD_ZBDD lo = f.low_child();
        if (!(lo == fls)) {
            v.m_var_values.insert(int32_t(f.variable()), false);
            f = lo;
        } else {
            v.m_var_values.insert(int32_t(f.variable()), true);
            f = f.high_child();
        }
    }
    for (const auto &kv : vars) {
        RTM_CHECK_TEXT(kv.first != nullptr, "oterm != 0");
        const int32_t var = int32_t(kv.second.variable());
        auto it = v.m_var_values.find(var);
        // A variable missing from the path does not affect the constraint; without a preference it
        // becomes low.
        solution[kv.first] = it != v.m_var_values.end() ? it->second : prefers_high(var);
    }
    return true;
}

bool RTM_INITIAL_CONDITION::reset_state_value(CDB_ATOM_OTERM *term, bool &value)
{
    if (m_flow_state == nullptr || m_dual_graph == nullptr || term == nullptr)
        return false;
    // The first call collects the starting values of the original registers from the flow state.
    // They stay in m_reset_values together with the logic values computed later, so further calls
    // reuse them.
    if (!m_reset_values_built) {
        m_reset_values_built = true;
        const RTM_HIPI_SLOT_MGR *mgr = m_dual_graph->get_hipi_slot_mgr();
        const RTM_POWER_UP_MAP *power_ups = m_flow_state->power_up_map();
        if (mgr == nullptr || power_ups == nullptr)
            return false;
        for (uint32_t e = 0; e < m_dual_graph->get_num_edges(); ++e) {
            const RTM_HIPI_SLOT slot =
                mgr->get_slot_from_slot_id(int(m_dual_graph->get_edge(RDG_EDGE_ID(e)).get_hipi_slot_id()));
            if (!slot.is_original_ff_register())
                continue;
            CDB_ATOM_NODE *atom = slot.get_atom_node(*mgr);
            auto it = power_ups->find(uint32_t(slot.get_id()));
            if (atom == nullptr || !atom->is_ff() || it == power_ups->end())
                continue;
            // A don't-care register is taken as low, even if its entry also says high. emplace
            // keeps the first value when several edges lead to the same atom.
            for (CDB_ATOM_OTERM *q : atom->oterms())
                m_reset_values.emplace(q, it->second.m_powers_up_high && !it->second.m_dont_care);
        }
    }
    // Depth-first over the fan-in, one atom evaluated at a time once its inputs are known.
    std::vector<std::pair<CDB_ATOM_OTERM *, bool>> stack{{term, false}};
    // Holds terms that are expanded but not yet evaluated. A source found in it closes a loop and
    // is not pushed again, otherwise the traversal would not end.
    std::set<CDB_ATOM_OTERM *, RTM_OTERM_LESS> open;
    while (!stack.empty()) {
        // The entry is copied, not referenced, because emplace_back and pop_back below would
        // invalidate a reference into the stack.
        auto [t, expanded] = stack.back();
        if (m_reset_values.count(t)) {
            stack.pop_back();
            continue;
        }
        CDB_ATOM_NODE *atom = t->get_atom();
        // The traversal stops here with low: for a register without a recorded value, for an atom
        // the visitor cannot evaluate, and when the stack grows beyond 100000 entries.
        if (atom == nullptr || atom->is_ff() || !rtm_init_cond_is_supported_atom_type(atom->get_primitive_type()) ||
            stack.size() > 100000) {
            m_reset_values.emplace(t, false);
            stack.pop_back();
            continue;
        }
        // A term is handled twice: the first time it stays on the stack and its unknown sources go
        // on top; the second time, once they are done, it is evaluated.
        if (!expanded) {
            stack.back().second = true;
            open.insert(t);
            for (CDB_ATOM_ITERM *it : atom->iterms()) {
                if (!it->is_connected())
                    continue;
                CDB_ATOM_OTERM *src = it->get_source(CDB_TRAVERSE_HIER);
                if (src != nullptr && !m_reset_values.count(src) && !open.count(src))
                    stack.emplace_back(src, false);
            }
            continue;
        }
        open.erase(t);
        stack.pop_back();
        // The visitor is given the values of the direct inputs, so it normally evaluates just this
        // atom and its recursion limit does not depend on the depth of the fan-in. A source left
        // out because of a loop has no value here, and the visitor has to deal with it.
        RTM_POWERUP_MAP inputs;
        for (CDB_ATOM_ITERM *it : atom->iterms()) {
            CDB_ATOM_OTERM *src = it->is_connected() ? it->get_source(CDB_TRAVERSE_HIER) : nullptr;
            auto known = src != nullptr ? m_reset_values.find(src) : m_reset_values.end();
            if (known != m_reset_values.end())
                inputs.emplace(src, known->second);
        }
        RTM_INIT_COND_VISITOR<bool> visitor;
        RTM_POWERUP_MAP result;
        // Stays low if the evaluation fails, for example on a combinational loop, and that low is
        // cached like any other value.
        bool v = false;
        if (visitor.compute_oterm_values({{t, false}}, inputs, result)) {
            auto r = result.find(t);
            v = r != result.end() && r->second;
        }
        m_reset_values.emplace(t, v);
    }
    auto found = m_reset_values.find(term);
    if (found == m_reset_values.end())
        return false;
    value = found->second;
    return true;
}

bool RTM_INITIAL_CONDITION::compute_backward_power_ups(RTM_POWERUP_MAP &powerup_map,
                                                       const std::vector<RDG_EDGE_ID> &input_edges,
                                                       const std::vector<RDG_EDGE_ID> &output_edges,
                                                       const std::vector<RDG_EDGE_ID> &feedback_edges,
                                                       std::vector<RESOLUTION_EDGE_STATE> &edge_states,
                                                       RDG_NODE_ID node_id, const std::string &indent)
{
    const bool trivial = all_low(powerup_map);
    const char *in = indent.c_str();
    // The values the input terms should keep: a register's value already on the term in this pass,
    // else the term's value in the unretimed design's power-up state.
    auto preferred_value = [&](CDB_ATOM_OTERM *t, bool &high) {
        auto h = m_power_up_hints.find(t);
        if (h != m_power_up_hints.end()) {
            high = h->second;
            return true;
        }
        return reset_state_value(t, high);
    };
    // A single input that prefers high rules out the shortcut below, since it would set the inputs
    // low without asking the solver.
    bool prefers_high = false;
    for (RDG_EDGE_ID e : input_edges) {
        bool high = false;
        if (preferred_value(get_edge_oterm(e), high) && high)
            prefers_high = true;
    }
    if (trivial && !prefers_high && m_trivial_nodes &&
        m_trivial_nodes->find(uint32_t(node_id)) != m_trivial_nodes->end()) {
        if (m_verbose)
            rtm_dbg_print("%s ** Setting TRIVIAL power_up on queues for rdg node %d: **\n", in, int(node_id));
        set_power_ups_on_queues({}, input_edges, edge_states, true, indent);
        return true;
    }
    RTM_OTERM_START_LIST start = start_list(output_edges, feedback_edges);
    if (m_verbose) {
        rtm_dbg_print("%s\t Input edges:\n", in);
        dump_edges(input_edges, indent);
        rtm_dbg_print("%s\t Output edges:\n", in);
        dump_edges(output_edges, indent);
        rtm_dbg_print("%s\t Feedback-type edges:\n", in);
        dump_edges(feedback_edges, indent);
    }
    // Declared before the maps and BDDs that use its manager, so that it is destroyed after them.
    RTM_INIT_COND_BDD_VISITOR<BDD_ZBDD> v;
    v.m_verbose = m_verbose;
    RTM_OTERM_VALUE_MAP<BDD_ZBDD> vars;
    auto add_var = [&](RDG_EDGE_ID e) {
        CDB_ATOM_OTERM *t = get_edge_oterm(e);
        RTM_CHECK_TEXT(t != nullptr, "oterm");
        // Edges with the same driver term share one variable, so the solver cannot give them
        // different values.
        if (vars.count(t))
            return true;
        auto it = v.m_oterm_vars.find(t);
        if (it != v.m_oterm_vars.end()) {
            vars.emplace(t, it->second);
            return true;
        }
        // The manager was created for this many variables; a move that needs more is given up.
        if (v.m_num_vars >= RTM_CFG::RTM_BDD_VAR_DEFAULT)
            return false;
        BDD_ZBDD var = v.get_mgr()->ithvar(v.m_num_vars++);
        v.m_oterm_vars.insert(t, var);
        vars.emplace(t, var);
        return true;
    };
    for (RDG_EDGE_ID e : input_edges)
        if (!add_var(e))
            return false;
    // A feedback term is a variable and a start term at once. Its skip flag makes the walk go
    // through its own logic, while a path that leads back to the term stops at the variable, so
    // the result may depend on it.
    for (RDG_EDGE_ID e : feedback_edges)
        if (!add_var(e))
            return false;
    RTM_OTERM_VALUE_MAP<BDD_ZBDD> result;
    if (!v.compute_oterm_values(start, vars, result))
        return false;
    BDD_ZBDD c = v.get_true();
    // Ands together one condition per old register: its function if it was high, the negated
    // function if it was low. For an output a & b that was high, c becomes a & b and both inputs
    // must be high. If it was low, c is !(a & b); without preferences and with a first in variable
    // order, a is set low, the path ends, and b is low as a free variable.
    for (const auto &kv : result) {
        auto it = powerup_map.find(kv.first);
        RTM_CHECK_TEXT(it != powerup_map.end(), "powerup_map_it!=powerup_map.end()");
        if (it->second)
            c &= kv.second;
        else
            c &= !kv.second;
    }
    if (RTM_CFG::RTM_BDD_PRINT_TRUTH_ASSIGNMENT) {
        const std::string bar = indent + "\t " + std::string(25, '%');
        rtm_dbg_print("%s\n%s\n%s\n", bar.c_str(), c.print_truth_assignment().c_str(), bar.c_str());
    }
    // The values this pass's registers already have on the variables' terms, unless a slot the
    // term feeds here would refuse that value.
    RTM_POWERUP_MAP preferred;
    for (const auto &kv : vars) {
        bool high = false;
        if (preferred_value(kv.first, high))
            preferred.emplace(kv.first, high);
    }
    // Applies the slot rules of check_power_up_restrictions ahead of the solver, so that it does
    // not hold on to a value the final check would refuse. Erasing an entry removes only the
    // preference; the constraint still decides what is possible.
    for (RDG_EDGE_ID e : input_edges) {
        auto p = preferred.find(get_edge_oterm(e));
        if (p == preferred.end())
            continue;
        const RTM_NODE_TYPE kind = get_edge_slot_type(e);
        if (kind == RTM_NODE_TYPE_FF || kind == RTM_NODE_TYPE_FREE_FF) {
            if (p->second)
                preferred.erase(p);
        } else if (!m_early_retiming && (RTM_CFG::RTM_HIPI_POWER_UP_LOW || RTM_CFG::RTM_HIPI_POWER_UP_HIGH)) {
            if (p->second != bool(RTM_CFG::RTM_HIPI_POWER_UP_HIGH))
                preferred.erase(p);
        }
    }
    RTM_POWERUP_MAP solution;
    if (!solve_power_up_constraint(v, c, vars, solution, preferred)) {
        if (trace())
            rtm_dbg_print("%s ** FAILED TO FIND A SATISFYING ASSIGNMENT!!! **\n", in);
        return false;
    }
    if (m_verbose) {
        rtm_dbg_print("%s ** Dump output map: **\n", in);
        dump_power_up_map(powerup_map, indent);
        rtm_dbg_print("%s ** Dump input map: **\n", in);
        dump_power_up_map(solution, indent);
        rtm_dbg_print("%s ** Setting power_up on queues: **\n", in);
    }
    set_power_ups_on_queues(solution, input_edges, edge_states, false, indent);
    // The solution covers the feedback variables too, so they must also be low before the node is
    // recorded as trivial.
    if (trivial && all_low(solution)) {
        if (m_verbose)
            rtm_dbg_print("%s ** Found TRIVIAL power_up solution for rdg node %d: **\n", in, int(node_id));
        if (m_trivial_nodes)
            m_trivial_nodes->insert(uint32_t(node_id));
    }
    // As in the forward case, the queues and hints have already been written when this can return
    // false.
    return check_power_up_restrictions(solution, input_edges);
}

// The headings are printed on each call, but dump_edges prints its lines only when trace() holds,
// so the lists can look empty at a lower debug level.
void RTM_INITIAL_CONDITION::dump_node_edges(const std::vector<RDG_NODE_ID> &node_ids, const std::string &indent) const
{
    const char *in = indent.c_str();
    const char *stars = "**********************************************************";
    for (RDG_NODE_ID n : node_ids) {
        RTM_CHECK_TEXT(m_dual_graph && m_dual_graph->is_valid_node_id(n),
                       "node_id < static_cast<RDG_NODE_ID>(m_nodes.size())");
        const RDG_NODE &node = m_dual_graph->get_node(n);
        std::vector<RDG_EDGE_ID> ins, outs;
        for (auto it = node.begin_in_edges(*m_dual_graph); it != node.end_in_edges(*m_dual_graph); ++it)
            ins.push_back(*it);
        for (auto it = node.begin_out_edges(*m_dual_graph); it != node.end_out_edges(*m_dual_graph); ++it)
            outs.push_back(*it);
        rtm_dbg_print("%s%s\n", in, stars);
        rtm_dbg_print("%s\t Dumping incoming and outgoing edges of dual-graph node %d\n", in, int(n));
        rtm_dbg_print("%s%s\n", in, stars);
        rtm_dbg_print("%s\t Incoming edges:\n", in);
        dump_edges(ins, indent);
        rtm_dbg_print("%s\t Outgoing edges:\n", in);
        dump_edges(outs, indent);
        rtm_dbg_print("%s%s\n", in, stars);
    }
}
