// The second phase of resolution: every slot a move touched becomes a conversion entry (register
// with its clock, clock delays, inversion, power-up and name source, or no register) for the
// timing-netlist manager and, at the end of the run, for the atom manager's conversion store.
#include <cmath>
#include <map>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/support/cfg/cfg.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/support/gen/gen_profiler.h"
#include "host/timing/tdb/tdb_defs.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "host/timing/tdb/tdb_re_hop.h"
#include "config/rtm_cfg.h"
#include "config/rtm_cfg_switches.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "core/rtm_hold.h"
#include "device/rtm_clock_map.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "flow/rtm_flow_state.h"
#include "graphs/rtm_constraint_graph.h"
#include "netlist/rtm_misc.h"
#include "resolution/rtm_atom_mgr.h"
#include "resolution/rtm_resolution_internal.h"
#include "tdb/rtm_hipi_convert.h"
#include "tdb/rtm_tdb_netlist_mgr.h"

// Turns the register queues that resolution left on the dual-graph edges into conversion entries.
// For an edge that needs one, derive_reg_info picks an instruction and, when a register has to
// appear, slot_clock_source fills in its clock, delays, polarity and power-up. The timing pass
// collects the entries in a list and may fail, which empties the list and leaves restrictions in
// the constraint graph for another solve. The atom pass edits a store keyed by slot and treats
// failure as an internal error. It also drains queues longer than one register, so whatever needs
// those queues has to run before it.
const char *rtm_reg_info_instruction_name(int instruction)
{
    switch (instruction) {
    case ADD_INFO_AS_NON_REG:
        return "ADD_INFO_AS_NON_REG";
    case ADD_INFO_AS_REG:
        return "ADD_INFO_AS_REG";
    case BYPASS_FF_AS_NON_REG:
        return "BYPASS_FF_AS_NON_REG";
    case RESTORE_RE_AS_NON_REG:
        return "RESTORE_RE_AS_NON_REG";
    case RESTORE_FF_AS_REG:
        return "RESTORE_FF_AS_REG";
    case ENABLE_RE_AS_REG:
        return "ENABLE_RE_AS_REG";
    case RESOLUTION_FAILED:
        return "RESOLUTION_FAILED";
    case NOOP:
        return "NOOP";
    default:
        return "UNKNOWN";
    }
}

namespace {

// Both the verbose switch and the sub-system's debug level must be on.
bool verbose_debug() { return RTM_CFG::RTM_RESOLUTION_VERBOSE && rtm_resolution_debug_on(); }

// A routing-hop sum in seconds as integer picoseconds, rounded half away from zero; the host's
// undefined value is the illegal delay.
int32_t hop_delay_ps(float seconds)
{
    if (seconds < TDB_RE_HOP_NO_DELAY_LIMIT)
        return RTM_EDGE_DELAY_INFO::ILLEGAL_DELAY;
    // Widened to double first, so the scaling adds no float rounding of its own.
    const double ps = static_cast<double>(seconds) * 1e12;
    // The cast truncates toward zero, so the half is added or taken away by sign: 123.4 ps gives
    // floor(123.9) = 123, and -2.6 ps gives ceil(-3.1) = -3.
    return static_cast<int32_t>(ps >= 0 ? std::floor(ps + 0.5) : std::ceil(ps - 0.5));
}

// The atom manager's conversion store.
class ATOM_MGR_CONVERT_STORE final : public RTM_ATOM_CONVERT_STORE
{
public:
    explicit ATOM_MGR_CONVERT_STORE(RTM_ATOM_MGR &mgr) : m_mgr(mgr) {}
    // Returns a pointer into the manager's own table, not a copy, so it must not be used after the
    // slot's entry is erased. Null means the slot has no entry yet.
    const std::vector<HIPI_CONVERT_ENTRY> *find_convert_info(int32_t slot_id) const override
    {
        auto it = m_mgr.m_slot_to_convert_info_vec_hash.find(static_cast<uint32_t>(slot_id));
        return it == m_mgr.m_slot_to_convert_info_vec_hash.end() ? nullptr : &it->second;
    }
    void add_convert_info(const RTM_HIPI_SLOT &s, const HIPI_CONVERT_ENTRY &e) override { m_mgr.add_convert_info(s, e); }
    void set_slot_non_reg(const RTM_HIPI_SLOT &s) override { m_mgr.set_slot_non_reg(s); }
    void replace_convert_info(const RTM_HIPI_SLOT &s, const HIPI_CONVERT_ENTRY &e) override
    {
        m_mgr.replace_convert_info(s, e);
    }
    void replace_reg_convert_info(const RTM_HIPI_SLOT &s, const HIPI_CONVERT_ENTRY &e) override
    {
        m_mgr.replace_reg_convert_info(s, e);
    }
    // Drops the slot's whole vector, including the entries of any extra registers.
    void erase_convert_info(int32_t slot_id) override
    {
        m_mgr.m_slot_to_convert_info_vec_hash.erase(static_cast<uint32_t>(slot_id));
    }

private:
    // Not owned; the manager must outlive this adapter.
    RTM_ATOM_MGR &m_mgr;
};

} // namespace

// ---------------------------------------------------------------- instructions

bool RTM_RESOLUTION::edge_needs_conversion(RDG_EDGE_ID edge) const
{
    const RESOLUTION_EDGE_STATE &state = edge_state(edge);
    const RTM_DUAL_GRAPH &graph = *m_flow_state->dual_graph();
    const RDG_EDGE &e = graph.get_edge(edge);
    // The check reads both solution vectors, so both must be set when sanity checks are on.
    if (RTM_CFG::RTM_SANITY_CHECKS) {
        const size_t s = static_cast<size_t>(e.get_src_node_id()), d = static_cast<size_t>(e.get_dst_node_id());
        // A retimed count is the edge's own count plus the source node's values minus the
        // destination node's, over the current and the cumulative solution. With 1 register on the
        // edge, a current source value of 1 and the other values 0, the count is 2 and the queue
        // must hold two registers.
        const int64_t new_reg_count = static_cast<int64_t>(e.get_reg_count()) + (*m_solution)[s] +
                                      (*m_cumulative_solution)[s] - (*m_solution)[d] - (*m_cumulative_solution)[d];
        if (new_reg_count != static_cast<int64_t>(state.m_q.size())) {
            rtm_dbg_print("Sanity check FAILED for %lu. new_reg_count should be %d, but state.m_q.size() is %lu.",
                          static_cast<unsigned long>(edge), static_cast<int>(new_reg_count),
                          static_cast<unsigned long>(state.m_q.size()));
            RTM_INTERNAL_ERROR("new_reg_count == static_cast<int>(state.m_q.size())");
        }
    }
    return state.m_touched && (!state.m_q.empty() || state.m_bypassed);
}

// Registers in the queue lead to a register instruction, an empty queue to a bypass. With in_map
// set the slot already has a stored entry, so the answer becomes a restore, enable or bypass
// instead of an add. A slot that simply kept its register yields NOOP: one queued register,
// m_bypassed false, m_has_reg true and atom_side false leaves the instruction as it was
// initialised.
RTM_REG_INFO_INSTRUCTION RTM_RESOLUTION::derive_reg_info(RDG_EDGE_ID edge, bool in_map, HIPI_CONVERT_ENTRY &entry,
                                                         bool atom_side)
{
    const RESOLUTION_EDGE_STATE &state = edge_state(edge);
    RTM_CHECK_TEXT(state.m_q.size() != 0 || state.m_bypassed, "state.m_q.size() != 0 || state.m_bypassed");
    const RTM_HIPI_SLOT_MGR &mgr = *m_flow_state->hipi_slot_mgr();
    const RTM_RNL_NETLIST &view = *m_flow_state->rnl_netlist();
    const RTM_HIPI_SLOT slot =
        mgr.get_slot_from_slot_id(static_cast<int>(m_flow_state->dual_graph()->get_edge(edge).get_hipi_slot_id()));
    const bool ff_slot = slot.is_original_ff_register();
    const RNL_NODE keeper = get_keeper_node(edge);
    const bool talk = RTM_CFG::RTM_RESOLUTION_VERBOSE && m_compute_power_up;
    RTM_REG_INFO_INSTRUCTION instruction = NOOP;
    if (!state.m_q.empty()) {
        // An entry is needed when the slot's own register was bypassed or it had none. On the atom
        // side an original flip-flop slot gets one even if it kept its register.
        if (state.m_bypassed || !state.m_has_reg || (atom_side && ff_slot)) {
            // Just the front register goes into this entry; on the atom side the ones behind it
            // follow in process_edge_queue_extra.
            const RESOLUTION_REG &front = state.m_q.front();
            if (!slot_clock_source(slot, static_cast<RDG_EDGE_ID>(front.created_from_id),
                                   static_cast<int32_t>(front.name_from_id), front.power_up_high, front.dont_care,
                                   entry, atom_side)) {
                instruction = RESOLUTION_FAILED;
            } else {
                instruction = ADD_INFO_AS_REG;
                if (in_map) {
                    RTM_CHECK_TEXT(slot.get_type() != RTM_NODE_TYPE_LATCH, "slot.get_type() != RTM_NODE_TYPE_LATCH");
                    // A stored entry has to be changed rather than joined by a second one, and the
                    // two slot kinds use different store operations for that.
                    instruction = ff_slot ? RESTORE_FF_AS_REG : ENABLE_RE_AS_REG;
                }
                if (talk)
                    rtm_dbg_print("derive_reg_info: registering (%d)%s, power_up = %s", keeper.get_id(),
                                  rnl_node_name(keeper, view).c_str(), front.power_up_high ? "High" : "Low");
            }
        }
    } else {
        RTM_CHECK_TEXT(state.m_bypassed, "state.m_bypassed");
        if (in_map) {
            // Only a stored register can be taken away here; a stored non-register entry would
            // mean that the store and the edge state disagree.
            RTM_CHECK_TEXT(entry.get_is_reg(), "convert_info->get_is_reg()");
            RTM_CHECK_TEXT(slot.get_type() != RTM_NODE_TYPE_LATCH, "slot.get_type() != RTM_NODE_TYPE_LATCH");
            // An original flip-flop must keep an entry that says its register is gone. Any other
            // slot without a register needs no entry, so its stored one can be removed.
            if (ff_slot) {
                instruction = BYPASS_FF_AS_NON_REG;
                entry.set_is_reg(false);
            } else {
                instruction = RESTORE_RE_AS_NON_REG;
            }
        } else {
            entry.set_is_reg(false);
            instruction = ADD_INFO_AS_NON_REG;
        }
        if (talk)
            rtm_dbg_print("derive_reg_info: bypassing (%d)%s", keeper.get_id(), rnl_node_name(keeper, view).c_str());
    }
    // Set here as well as in slot_clock_source because a bypass never goes through that function.
    entry.set_is_ff(slot.get_type() == RTM_NODE_TYPE_FF);
    if (talk)
        rtm_dbg_print("derive_reg_info: processed (%d)%s, instruction %s", keeper.get_id(),
                      rnl_node_name(keeper, view).c_str(), rtm_reg_info_instruction_name(instruction));
    return instruction;
}

// Ties the slot to the register count it has now, so that the next solve cannot choose the same
// change again. The constraint graph must exist and the slot must have an edge in the dual graph.
void RTM_RESOLUTION::mark_slot_unusable(const RTM_HIPI_SLOT &slot)
{
    RTM_CONSTRAINT_GRAPH *cg = m_flow_state->constraint_graph();
    RTM_CHECK_TEXT(cg != nullptr, "m_flow_state->constraint_graph()");
    const RTM_DUAL_GRAPH &graph = *m_flow_state->dual_graph();
    const RDG_EDGE_ID e = graph.get_rdg_edge_id_of_slot_id(slot.get_id());
    RTM_CHECK_TEXT(e != RDG_INVALID_EDGE_ID, "rdg_edge_id != RDG_INVALID_EDGE_ID");
    // The slot may hold no more registers than the netlist gives it now (a restriction of one
    // register below an empty slot's count could never be met).
    const RDG_EDGE &edge = graph.get_edge(e);
    // Falls back to the flow state's cumulative solution when this object has none; with neither,
    // the edge's own count is used unchanged.
    const RTM_RETIMING_SOLUTION *now = m_cumulative_solution ? m_cumulative_solution : m_flow_state->cumulative_solution();
    int32_t count = edge.get_reg_count();
    if (now != nullptr)
        count += (*now)[static_cast<size_t>(edge.get_src_node_id())] - (*now)[static_cast<size_t>(edge.get_dst_node_id())];
    // The same count is passed twice: an edge count of 0 with a source value of 1 and a
    // destination value of 0 gives 1 and 1.
    cg->add_slot_restriction_constraint(slot.get_id(), slot.get_id(), RBF_EDGE::RESTRICT_SLOT_USE, count, count);
}

// Fills the entry for a register in this slot, borrowing the clock of the register it was created
// from. Each false return comes after mark_slot_unusable, so a caller may give up the pass and
// solve again with the new restriction in place. On false the entry may be half filled and must
// not be stored.
bool RTM_RESOLUTION::slot_clock_source(const RTM_HIPI_SLOT &slot, RDG_EDGE_ID created_from, int32_t name_from,
                                       bool high, bool dont_care, HIPI_CONVERT_ENTRY &entry, bool atom_side)
{
    const bool skip_clock_re = RTM_INI::rtm_skip_clock_re;
    const RTM_HIPI_SLOT_MGR &mgr = *m_flow_state->hipi_slot_mgr();
    const RTM_RNL_NETLIST &view = *m_flow_state->rnl_netlist();
    const TDB_NETLIST *tdb = view.get_tdb_netlist();
    const HIPI::UTIL *hipi_util = rtm_resolution_hipi_util(mgr);
    const bool early = m_flow_state->is_in_early_rtm();

    RNL_NODE src_keeper;
    // Without a source register there is no clock to copy, so the netlist is walked from the
    // slot's own keeper to a register whose clock can stand in. The walk takes this resolution
    // along, which makes it pass over registers that share no relevant clock transfer with the
    // start.
    if (created_from == RDG_INVALID_EDGE_ID) {
        if (!RTM_CFG::RTM_VARIABLE_LATENCY_NODE_NOT_ALWAYS_REG)
            RTM_INTERNAL_WARNING("Variable latency enabled but no source for slot %s", slot.get_string(mgr).c_str());
        const RNL_NODE keeper = slot.get_keeper_site(mgr);
        RTM_CHECK_TEXT(!keeper.is_null(), "keeper_node != nullptr");
        src_keeper = resolution_walk_with_visited_set(keeper, view, m_flow_state->m_skip.get(), mgr, false, this,
                                                      m_flow_state);
        if (src_keeper.is_null()) {
            rtm_dbg_print("Could not find source node for slot %d/%s; marking slot unusable", slot.get_id(),
                          slot.get_string(mgr).c_str());
            mark_slot_unusable(slot);
            return false;
        }
        if (RTM_CFG::RTM_RESOLUTION_VERBOSE)
            rtm_dbg_print("No src node for %d/%s; using next downstream reg %d/%s", slot.get_id(),
                          slot.get_string(mgr).c_str(), src_keeper.get_id(), rnl_node_name(src_keeper, view).c_str());
    } else {
        src_keeper = get_keeper_node(created_from);
    }
    RTM_CHECK_TEXT(!src_keeper.is_null(), "src_rnl_node_keeper != nullptr");
    const TDB_NODE *src_tdb = view.get_tdb_node(src_keeper);
    RTM_CHECK_TEXT(src_tdb != nullptr, "src_tdb_node_keeper != nullptr");
    const TDB_EDGE *clk_edge = get_keeper_clock_edge(src_tdb, tdb, hipi_util);
    RTM_CHECK_TEXT(clk_edge != nullptr, "clk_edge != nullptr");
    // From here the path goes two steps back: to the source node of the register's clock edge,
    // then over that node's first fan-in to the node stored as clock source. The same fan-in edge
    // supplies the delays whenever they are not read from the clock map, so a clock node without
    // fan-in cannot be used.
    const TDB_NODE *clk_node = clk_edge->get_src_node();
    RTM_CHECK_TEXT(clk_node != nullptr, "clk_node != nullptr");
    RTM_CHECK_TEXT(clk_node->begin_fanin() != clk_node->end_fanin(), "clk_node->begin_fanin() != clk_node->end_fanin()");
    const TDB_EDGE *clk_input_edge = *clk_node->begin_fanin();
    RTM_CHECK_TEXT(clk_input_edge != nullptr, "clk_input_edge != nullptr");
    TDB_NODE *clk_node_fanin = clk_input_edge->get_src_node();
    RTM_CHECK_TEXT(clk_node_fanin != nullptr, "clk_node_fanin != nullptr");
    entry.clock_source = clk_node_fanin;

    const TDB_CORNER *corner = tdb->get_corner_manager().get_current_internal_corner();
    RTM_EDGE_DELAY_INFO delays;
    // -1 stands for no routing hop. Early mode leaves both this and the inversion at their initial
    // values.
    int32_t hop = -1;
    bool invert = false;
    // Polarity is taken from the source register's clock path, however the hop itself is found. It
    // is a lambda so that early mode does not compute it.
    auto clock_inverted = [&] {
        return rtm_is_clock_path_inverted(clk_edge, tdb, hipi_util, true) == RTM_CLOCK_INVERTED;
    };
    if (early) {
        if (atom_side) {
            // The atom netlist needs a real input terminal to connect the clock to, so a terminal
            // that is absent or has no source refuses the slot. The timing side goes on without
            // this test.
            CDB_ATOM_ITERM *iterm = const_cast<CDB_ATOM_ITERM *>(clk_node->get_iterm());
            if (iterm == nullptr || iterm->get_source() == nullptr) {
                mark_slot_unusable(slot);
                if (verbose_debug())
                    rtm_dbg_print("This pass of resolution fails because we can't find a usable clock for slot %s",
                                  slot.get_string(mgr).c_str());
                return false;
            }
            entry.clock_iterm = iterm;
        }
        delays.from_tdb_edge(clk_input_edge, corner);
    } else {
        // The hop is looked for in three places, in this order: the slot's saved record, the clock
        // map, and the source register's own clock leaf. The flag stops the search at the first
        // that answers.
        bool finished = false;
        const CDB_ATOM_OTERM *clock_oterm = get_clock_source_oterm(clk_node, hipi_util);
        const RTM_TDB_NETLIST_MGR *tdb_mgr = m_flow_state->tdb_netlist_mgr();
        if (tdb_mgr != nullptr && tdb_mgr->has_original_node_info(slot.get_id())) {
            const RTM_KEEPER_NODE_INFO &info = tdb_mgr->get_original_node_info(slot.get_id());
            // The saved hop is valid only for the clock it was recorded with. If the new register
            // has another clock, the record is passed over and the search goes on.
            if (info.m_clock_oterm != nullptr && info.m_clock_oterm == clock_oterm) {
                if (verbose_debug())
                    rtm_dbg_print("Reusing clock info for slot %s", slot.get_string(mgr).c_str());
                hop = info.m_clock_re_hop;
                if (hop != -1) {
                    // The saved record keeps the slot's clock leaf; the delays are those of the
                    // register's clock input edge.
                    delays.from_tdb_edge(clk_input_edge, corner);
                    invert = clock_inverted();
                    finished = true;
                }
            }
        }
        if (!finished && RTM_CFG::RTM_ENABLE_CLOCK_MAP && clock_oterm != nullptr) {
            // The lookup takes the resolved terminal, not the hierarchical one, and a placeholder
            // slot is not accepted for it.
            const CDB_ATOM_OTERM *resolved = rtm_resolve_hier_oterm(const_cast<CDB_ATOM_OTERM *>(clock_oterm));
            RTM_CHECK_TEXT(resolved != nullptr, "clock_oterm");
            RTM_CHECK_TEXT(!slot.is_hipi_placeholder(), "!slot.is_hipi_placeholder()");
            // An absent map reads as -1, like a slot the map cannot serve, and both fall through
            // to the source register's leaf below.
            hop = m_flow_state->m_clock_map ? m_flow_state->m_clock_map->get_clock_leaf_re_hop(resolved, slot) : -1;
            if (hop != -1) {
                const TDB_RE_HOP_MANAGER &hops = tdb->get_re_hop_manager();
                const std::array<float, 4> sum = tdb->get_re_hop_delays(corner).get_partial_sum(hops, hop);
                // Whatever is not positive counts as negative, so a sum without a definite sense
                // also lands in the negative fields.
                const bool negative = hops.get_partial_sum_unateness(hop) != CDB_UNATENESS_POSITIVE;
                // The even fields take the delays of a positive path, the odd ones those of a
                // negative path. For i = 2 the sum goes to d4 when positive and to d5 when
                // negative; the four fields of the other sense keep their initial values.
                int32_t *slots[2][4] = {{&delays.d0, &delays.d2, &delays.d4, &delays.d6},
                                        {&delays.d1, &delays.d3, &delays.d5, &delays.d7}};
                for (int i = 0; i < 4; ++i)
                    *slots[negative ? 1 : 0][i] = hop_delay_ps(sum[static_cast<size_t>(i)]);
                delays.unateness = negative ? 1 : 0;
                invert = clock_inverted();
                finished = true;
            }
        } else if (!finished && RTM_CFG::RTM_ENABLE_CLOCK_MAP) {
            rtm_dbg_print("WARNING: clock oterm not found for src (keeper) tdb node %d. Using old approach to route "
                          "clock.",
                          src_tdb->get_id());
        }
        // Last resort: the slot takes the clock leaf of the source register itself. If that has
        // none either, the slot is refused, unless clock routing is skipped by configuration, in
        // which case the hop stays -1.
        if (!finished) {
            if (verbose_debug())
                rtm_dbg_print("Couldn't find entry for %s in clock map: using %s", slot.get_string(mgr).c_str(),
                              rnl_node_name(src_keeper, view).c_str());
            invert = clock_inverted();
            hop = -1;
            if (!skip_clock_re) {
                hop = rtm_get_keeper_clock_leaf_hop(tdb, src_tdb, hipi_util);
                if (hop == -1) {
                    mark_slot_unusable(slot);
                    if (verbose_debug())
                        rtm_dbg_print("This pass of resolution fails because we can't find a usable clock for slot %s",
                                      slot.get_string(mgr).c_str());
                    return false;
                }
            }
            delays.from_tdb_edge(clk_input_edge, corner);
        }
    }
    // The clock search is over at this point, so the remaining fields are written without any
    // further way to fail apart from the check on the hop.
    entry.clock_delays = delays;
    entry.set_is_reg(true);
    entry.set_is_ff(slot.get_type() == RTM_NODE_TYPE_FF);
    entry.set_invert(invert);
    // Early mode has no hop by design, so the rule that a register must carry one holds only later
    // in the flow.
    if (!early)
        RTM_CHECK_TEXT(hop != -1 || skip_clock_re, "clk_re_hop_id != ZGL::INVALID_ID || rtm_skip_clock_re");
    entry.clk_re_hop_id = hop;
    entry.set_power_up_high(high);
    entry.set_dont_care(dont_care);
    entry.name_from_id = name_from;
    return true;
}

// ---------------------------------------------------------------- the flip-flop and its Q feedback

bool RTM_RESOLUTION::qfbk_write_back_possible(RDG_EDGE_ID edge)
{
    // A flip-flop whose register was bypassed (its Q feedback took the register over) cannot get a
    // register back while its Q-feedback slot changes too: the write-back has no way to merge the
    // two co-placed registers. The slot is refused instead, and the solve tries again.
    const RTM_HIPI_SLOT_MGR &mgr = *m_flow_state->hipi_slot_mgr();
    const RTM_DUAL_GRAPH &graph = *m_flow_state->dual_graph();
    const RTM_HIPI_SLOT slot = mgr.get_slot_from_slot_id(static_cast<int>(graph.get_edge(edge).get_hipi_slot_id()));
    // Other slot kinds have no Q feedback to collide with, so they pass at once. So does a
    // flip-flop whose atom is not bypassed, because there is no register to take back.
    if (slot.get_type() != RTM_NODE_TYPE_FF || !slot.is_plain_ff())
        return true;
    const CDB_ATOM_NODE *atom = slot.get_atom_node(mgr);
    if (atom == nullptr || !atom->is_ff() || !CUT_HIPI_UTIL::is_ff_bypassed(atom))
        return true;
    const RTM_HIPI_SLOT qfbk = slot.get_qfbk_slot(mgr);
    if (qfbk.get_id() == RTM_HIPI_SLOT::INVALID_SLOT_ID)
        return true;
    const RDG_EDGE_ID qfbk_edge = graph.get_rdg_edge_id_of_slot_id(qfbk.get_id());
    // A Q-feedback slot outside the graph or without a conversion of its own stays as it is, so
    // there is nothing to merge.
    if (qfbk_edge == RDG_INVALID_EDGE_ID || !edge_needs_conversion(qfbk_edge))
        return true;
    const RESOLUTION_EDGE_STATE &q = edge_state(qfbk_edge);
    if (!q.m_q.empty() && !q.m_bypassed && q.m_has_reg)
        return true; // the Q feedback keeps its register untouched: no entry for it
    rtm_dbg_print("Flip-flop %s cannot take a register back while its Q feedback %s changes; marking slot unusable",
                  slot.get_string(mgr).c_str(), qfbk.get_string(mgr).c_str());
    // The restriction goes on the flip-flop, not on its Q feedback, so a later solve may still
    // move the feedback's register.
    mark_slot_unusable(slot);
    return false;
}

// ---------------------------------------------------------------- the passes

bool RTM_RESOLUTION::fill_in_a2t_convert_info()
{
    GEN_PROFILER profiler("RTM", "fill_in_a2t_convert_info");
    if (verbose_debug())
        rtm_dbg_print("* Calling fill_in_a2t_convert_info *");
    RTM_TDB_NETLIST_MGR *tdb_mgr = m_flow_state->tdb_netlist_mgr();
    RTM_CHECK_TEXT(tdb_mgr != nullptr, "m_flow_state->tdb_netlist_mgr()");
    HIPI_CONVERT_INFO &info = tdb_mgr->get_hipi_convert_info();
    const RTM_HIPI_SLOT_MGR &mgr = *m_flow_state->hipi_slot_mgr();
    const RTM_DUAL_GRAPH &graph = *m_flow_state->dual_graph();
    // A failure does not end the loop. Later edges are still examined, so one pass gathers the
    // restrictions of all the failing slots before the next solve.
    bool result = true;
    for (uint32_t id = 0; id < m_edge_state.size(); ++id) {
        const RDG_EDGE_ID e = static_cast<RDG_EDGE_ID>(id);
        if (!edge_needs_conversion(e))
            continue;
        const RNL_NODE keeper = get_keeper_node(e);
        RTM_CHECK_TEXT(!keeper.is_null(), "rnl_node");
        const RTM_HIPI_SLOT slot = mgr.get_slot_from_slot_id(static_cast<int>(graph.get_edge(e).get_hipi_slot_id()));
        HIPI_CONVERT_ENTRY entry(slot, keeper.is_reg());
        // in_map is always false here: this pass appends to a list and never looks up an earlier
        // entry.
        switch (derive_reg_info(e, false, entry, false)) {
        case ADD_INFO_AS_NON_REG:
            info.push_back(entry);
            break;
        case ADD_INFO_AS_REG:
            // Tested only for a slot about to get a register, since a bypass puts nothing back
            // that could collide.
            if (!qfbk_write_back_possible(e)) {
                result = false;
                // Leaves the switch, not the loop, so the entry is dropped while the scan
                // continues.
                break;
            }
            info.push_back(entry);
            break;
        case BYPASS_FF_AS_NON_REG:
            // derive_reg_info returns this instruction and the next three only with in_map set.
            RTM_INTERNAL_ERROR("BYPASS_FF_AS_NON_REG implies in-map which is not supported");
        case RESTORE_RE_AS_NON_REG:
            RTM_INTERNAL_ERROR("RESTORE_RE_AS_NON_REG implies in-map which is not supported");
        case RESTORE_FF_AS_REG:
            RTM_INTERNAL_ERROR("RESTORE_RE_AS_REG implies in-map which is not supported");
        case ENABLE_RE_AS_REG:
            RTM_INTERNAL_ERROR("ENABLE_RE_AS_REG implies in-map which is not supported");
        case RESOLUTION_FAILED:
            result = false;
            break;
        case NOOP:
            break;
        default:
            RTM_INTERNAL_ERROR("Unexpected reg info instruction");
        }
    }
    if (verbose_debug())
        rtm_dbg_print("%s", info.dump(mgr).c_str());
    // A partial list would describe a netlist in which only some moves took place, so everything
    // is dropped, including entries that were in the list before the call.
    if (!result)
        info.clear();
    rtm_dbg_print("Second phase of resolution %s.", result ? "succeeded" : "failed");
    return result;
}

void RTM_RESOLUTION::fill_in_atom_reg_convert_info()
{
    // A store set on this object takes precedence; then the flow state needs no atom manager.
    if (m_atom_convert_store != nullptr) {
        fill_in_atom_reg_convert_info(*m_atom_convert_store);
        return;
    }
    RTM_CHECK_TEXT(m_flow_state->m_atom_mgr != nullptr, "m_flow_state->m_atom_mgr");
    ATOM_MGR_CONVERT_STORE store(*m_flow_state->m_atom_mgr);
    fill_in_atom_reg_convert_info(store);
}

// Brings the store in line with each changed slot. A slot converted before already has an entry,
// which is replaced or removed so that repeated moves of one slot do not pile up entries. The
// queues are reordered and partly emptied on the way, so the pass cannot be repeated on the same
// edge state.
void RTM_RESOLUTION::fill_in_atom_reg_convert_info(RTM_ATOM_CONVERT_STORE &store)
{
    GEN_PROFILER profiler("RTM", "fill_in_atom_reg_convert_info");
    if (verbose_debug())
        rtm_dbg_print("* Calling fill_in_atom_convert_info *");
    // Must come before the loop, which pops registers that the report has to count.
    retiming_depth_report();
    const RTM_HIPI_SLOT_MGR &mgr = *m_flow_state->hipi_slot_mgr();
    const RTM_DUAL_GRAPH &graph = *m_flow_state->dual_graph();
    const bool early = m_flow_state->is_in_early_rtm();
    for (uint32_t id = 0; id < m_edge_state.size(); ++id) {
        const RDG_EDGE_ID e = static_cast<RDG_EDGE_ID>(id);
        if (!edge_needs_conversion(e))
            continue;
        const RDG_EDGE &edge = graph.get_edge(e);
        const RTM_HIPI_SLOT slot = mgr.get_slot_from_slot_id(static_cast<int>(edge.get_hipi_slot_id()));
        RESOLUTION_EDGE_STATE &state = state_of(e);
        // The capacity rule is not enforced in early mode, after the debug checkpoint limit, or
        // when the configuration gives nodes more than one base register.
        if (!debug_checkpoint_limit_reached() && !early && RTM_CFG::RTM_BASE_NUM_REG_PER_NODE <= 1)
            RTM_CHECK_TEXT(static_cast<int64_t>(state.m_q.size()) <= edge.get_reg_capacity(),
                           "state.m_q.size() <= rdg_edge.get_reg_capacity()");
        const std::vector<HIPI_CONVERT_ENTRY> *stored = store.find_convert_info(slot.get_id());
        const bool in_map = stored != nullptr;
        if (in_map)
            RTM_CHECK_TEXT(!stored->empty(), "convert_info_vec_it->second.size() > 0");
        const RNL_NODE keeper = get_keeper_node(e);
        RTM_CHECK_TEXT(!keeper.is_null(), "rnl_node");
        // A copy of the first stored entry, so changes made by derive_reg_info reach the store
        // only through the calls below.
        HIPI_CONVERT_ENTRY entry = in_map ? stored->front() : HIPI_CONVERT_ENTRY(slot, keeper.is_reg());
        // Entries are written from the front of the queue, so a queue held in the opposite order
        // is turned round first. A single register reads the same either way.
        if (state.m_q.size() > 1 && !state.m_forward_order)
            reverse_queue(state);
        switch (derive_reg_info(e, in_map, entry, true)) {
        case ADD_INFO_AS_NON_REG:
            RTM_CHECK_TEXT(state.m_q.empty(), "state.m_q.empty()");
            // A slot that never was a flip-flop and has no register needs no record of that.
            if (slot.is_original_ff_register())
                store.add_convert_info(slot, entry);
            break;
        case ADD_INFO_AS_REG:
            RTM_CHECK_TEXT(!in_map, "!in_map");
            store.add_convert_info(slot, entry);
            // The front register has to be stored before this call, which discards it and appends
            // the ones behind it.
            process_edge_queue_extra(e, slot, store);
            break;
        case BYPASS_FF_AS_NON_REG:
            store.set_slot_non_reg(slot);
            break;
        case RESTORE_RE_AS_NON_REG:
            // The register existed only as a stored entry, so removing the entry undoes it
            // completely.
            store.erase_convert_info(slot.get_id());
            break;
        case RESTORE_FF_AS_REG:
            store.replace_convert_info(slot, entry);
            process_edge_queue_extra(e, slot, store);
            break;
        case ENABLE_RE_AS_REG:
            store.replace_reg_convert_info(slot, entry);
            process_edge_queue_extra(e, slot, store);
            break;
        case RESOLUTION_FAILED:
            // This pass returns nothing, so a clock that cannot be found has no way back to
            // another solve.
            RTM_INTERNAL_ERROR("Resolution shouldn't have failed here");
        case NOOP:
            break;
        default:
            RTM_INTERNAL_ERROR("Unexpected reg info instruction");
        }
    }
}

// Stores the second and later registers of a slot, one entry each. For a queue A, B, C the caller
// has stored A; this drops A, then adds B and C in that order and leaves the queue empty. With one
// register, or with extras turned off, the queue stays untouched.
void RTM_RESOLUTION::process_edge_queue_extra(RDG_EDGE_ID edge, const RTM_HIPI_SLOT &slot,
                                              RTM_ATOM_CONVERT_STORE &store)
{
    RESOLUTION_EDGE_STATE &state = state_of(edge);
    if (state.m_q.size() <= 1 || RTM_CFG::RTM_NO_EXTRA_K_ATOM_NETLIST)
        return;
    if (!debug_checkpoint_limit_reached() && !m_flow_state->is_in_early_rtm())
        RTM_CHECK_TEXT(static_cast<int64_t>(state.m_q.size()) <=
                           m_flow_state->dual_graph()->get_edge(edge).get_reg_capacity(),
                       "state.m_q.size() <= edge.get_reg_capacity()");
    state.m_q.pop_front();
    const RNL_NODE keeper = get_keeper_node(edge);
    RTM_CHECK_TEXT(!keeper.is_null(), "rnl_node");
    const RTM_RNL_NETLIST &view = *m_flow_state->rnl_netlist();
    while (!state.m_q.empty()) {
        // Copied by value because the element is popped before the loop turns.
        const RESOLUTION_REG reg = state.m_q.front();
        // A fresh entry for each register, so no clock or power-up value carries over from the one
        // before.
        HIPI_CONVERT_ENTRY entry(slot, keeper.is_reg());
        const bool clock_found =
            slot_clock_source(slot, static_cast<RDG_EDGE_ID>(reg.created_from_id), static_cast<int32_t>(reg.name_from_id),
                              reg.power_up_high, reg.dont_care, entry, true);
        RTM_CHECK_TEXT(clock_found, "clock_found");
        store.add_convert_info(slot, entry);
        if (RTM_CFG::RTM_RESOLUTION_EXTRA_VERBOSE)
            rtm_dbg_print("process_edge_queue_extra: registering (%d)%s, power_up = %s", keeper.get_id(),
                          rnl_node_name(keeper, view).c_str(), reg.power_up_high ? "High" : "Low");
        state.m_q.pop_front();
    }
}

// Prints how far registers were moved and records the mean as a statistic. Registers with a depth
// of zero or less are left out of all the figures, so the total is not the design's register
// count.
void RTM_RESOLUTION::retiming_depth_report()
{
    const std::string dashes(59, '-');
    rtm_dbg_print("%s", dashes.c_str());
    rtm_dbg_print("  Registers and Retiming Depths Stats");
    rtm_dbg_print("%s", dashes.c_str());
    const RTM_RNL_NETLIST &view = *m_flow_state->rnl_netlist();
    // Ordered by key, so the table prints from the smallest depth to the largest.
    std::map<int32_t, uint64_t> per_depth;
    float mean = 0.0f;
    uint64_t total = 0;
    int32_t max_depth = -1;
    for (uint32_t id = 0; id < m_edge_state.size(); ++id) {
        const RESOLUTION_EDGE_STATE &state = m_edge_state[id];
        for (const RESOLUTION_REG &reg : state.m_q) {
            if (reg.retiming_depth <= 0)
                continue;
            if (RTM_CFG::RTM_RETIMING_DEPTH_VERBOSE)
                rtm_dbg_print(" Reg %s : retiming depth = %d",
                              rnl_node_name(get_keeper_node(static_cast<RDG_EDGE_ID>(id)), view).c_str(),
                              reg.retiming_depth);
            ++per_depth[reg.retiming_depth];
            ++total;
            // Running mean, with total already counting this register: depths 2, 4, 3 give 2, then
            // 2 + 2/2 = 3, then 3 + 0/3 = 3.
            mean += (static_cast<float>(reg.retiming_depth) - mean) / static_cast<float>(total);
            max_depth = std::max(max_depth, reg.retiming_depth);
        }
    }
    // Written even when no register counted, in which case it is 0 and the maximum below prints as
    // -1.
    s_rtm_stat_values[rtm_stat_average_retiming_depth] = mean;
    rtm_dbg_print("\tRetiming depth : percentage of registers");
    // With nothing counted the map is empty, so the division by a zero total is never reached.
    // Three registers out of four at one depth print as 75.00.
    for (const auto &kv : per_depth)
        rtm_dbg_print("\t%4d : %.2f", kv.first, static_cast<double>(kv.second) / static_cast<double>(total) * 100.0);
    rtm_dbg_print("\tAverage retiming depth = %.2f", static_cast<double>(mean));
    rtm_dbg_print("\tMaximum retiming depth = %d", max_depth);
    rtm_dbg_print("\tTotal number of registers considered = %d", static_cast<int>(total));
    rtm_dbg_print("%s", dashes.c_str());
}

// Adds a register to a slot that must have none, with the clock of template_edge's register. An
// invalid template_edge starts the netlist walk instead. Not finding a clock is an error here, not
// a reason to solve again.
void RTM_RESOLUTION::add_register_to_empty_slot(const RTM_HIPI_SLOT &slot, RDG_EDGE_ID template_edge)
{
    // The flag is cleared for the length of the call and put back at the end, so the caller finds
    // it as it was.
    const bool saved = m_initialized;
    m_initialized = false;
    const RTM_HIPI_SLOT_MGR &mgr = *m_flow_state->hipi_slot_mgr();
    RTM_CHECK_TEXT(slot.num_registers(mgr) == 0, "slot.num_registers(m_flow_state->hipi_slot_mgr()) == 0");
    HIPI_CONVERT_ENTRY entry(slot, false);
    // The new register has no name source (-1), powers up low and is marked as don't-care.
    const bool found_clock = slot_clock_source(slot, template_edge, -1, false, true, entry, false);
    RTM_CHECK_TEXT(found_clock, "found_clock");
    RTM_TDB_NETLIST_MGR *tdb_mgr = m_flow_state->tdb_netlist_mgr();
    RTM_CHECK_TEXT(tdb_mgr != nullptr, "m_flow_state->tdb_netlist_mgr()");
    // This is the list that fill_in_a2t_convert_info fills and, on failure, clears, so an entry
    // added before a failing pass is lost.
    tdb_mgr->get_hipi_convert_info().push_back(entry);
    m_initialized = saved;
}
