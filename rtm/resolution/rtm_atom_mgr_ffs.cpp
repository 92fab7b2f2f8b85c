// Atom manager: flip-flop state changes (bypass, enable again, extra registers chained behind a
// flip-flop, the co-placed copy of a Q feedback, add-pipelining depths) and the registers of free
// flip-flop sites behind logic cells.
#include "host/design/a2c/a2c_interface.h"
#include "host/design/amm/amm_atom_mod_manager.h"
#include "host/design/cdb/cdb_db_entries.h"
#include "host/design/cdb/cdb_re_routing.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/support/gen/gen_profiler.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "graphs/rtm_dual_graph.h"
#include "graphs/rtm_dual_graph_builder.h"
#include "netlist/rtm_misc.h"
#include "resolution/rtm_atom_mgr_internal.h"
#include "solver/rtm_retiming_solution.h"

using namespace rtm_atom_mgr_detail;

namespace {

bool ffs_verbose() { return verbose() && debug_on(); }

// The entries of a slot in the store (a copy; empty when the slot has none).
HIPI_CONVERT_ENTRY_VEC entries_of(const ZTL_HASH_LITE<uint32_t, HIPI_CONVERT_ENTRY_VEC> &store, int32_t slot_id)
{
    // The copy is deliberate in its effect: handle_ffs pops and clears its vector while it works,
    // and the store must keep the full list for later lookups.
    auto it = store.find(static_cast<uint32_t>(slot_id));
    return it == store.end() ? HIPI_CONVERT_ENTRY_VEC() : it->second;
}

// The single entry of a flip-flop's companion slot (its Q feedback or clock-enable loop, named by
// kind in the messages): the slot must have exactly one.
const HIPI_CONVERT_ENTRY &single_companion_entry(const ZTL_HASH_LITE<uint32_t, HIPI_CONVERT_ENTRY_VEC> &store,
                                                const RTM_HIPI_SLOT &companion, const RTM_HIPI_SLOT_MGR &mgr,
                                                const char *kind)
{
    // The result refers into the store itself, unlike the copy made by entries_of, so it should be
    // used at once and not held across a change of the store.
    auto it = store.find(static_cast<uint32_t>(companion.get_id()));
    if (it == store.end())
        RTM_INTERNAL_ERROR("Failed to find convert_info for %s %s", kind, companion.get_string(mgr).c_str());
    if (it->second.size() != 1)
        RTM_INTERNAL_ERROR("%s slot %s convert_info_vec size %lu != 1", kind, companion.get_string(mgr).c_str(),
                           static_cast<unsigned long>(it->second.size()));
    return it->second[0];
}

} // namespace

// For each main flip-flop slot, the entries say how many registers the place has after retiming.
// One non-register entry means bypass; n register entries mean that the flip-flop stays or is
// enabled again, with n - 1 new registers chained behind it. In early retiming, removals and some
// hints are put off until all slots are done.
void RTM_ATOM_MGR::handle_ffs(NVD_RTM_DATABASE **nvd_db, CDB_RE_ROUTING_MODIFIER *routing_modifier)
{
    GEN_PROFILER profiler("RTM", "handle_ffs");
    rtm_dbg_print("Handle FF state changes");
    const bool early = m_flow_state->is_in_early_rtm();
    const RTM_HIPI_SLOT_MGR &mgr = *slot_mgr(m_flow_state);
    // These count the companions met on the way. They are compared with the sizes of the two sets
    // after the loop, which catches a companion whose flip-flop has no main slot in the list.
    size_t num_ce_loop = 0, num_qfbk = 0;
    // Work put off in early retiming: removing an atom inside the loop could cut the D-input path
    // that a later hint has to follow, so hints come first and removals after them.
    std::vector<int32_t> hint_slots;
    std::vector<CDB_ATOM_NODE *> remove_list, mux_list;

    for (int32_t slot_id : m_ff_slots) {
        const RTM_HIPI_SLOT slot = mgr.get_slot_from_slot_id(slot_id);
        CDB_ATOM_NODE *ff_node = slot.get_atom_node(mgr);
        RTM_ASSERT(ff_node != nullptr);
        HIPI_CONVERT_ENTRY_VEC convert_info_vec = entries_of(m_slot_to_convert_info_vec_hash, slot_id);
        const bool has_ce_loop = m_ff_ce_loops.contains(ff_node);
        const bool has_qfbk = m_ff_qfbks.contains(ff_node);
        if (has_ce_loop) {
            if (ffs_verbose())
                rtm_dbg_print("        Found CE for %s", ff_node->get_string_hpath().c_str());
            ++num_ce_loop;
        }
        if (has_qfbk) {
            if (ffs_verbose())
                rtm_dbg_print("         Found QFBK for %s", ff_node->get_string_hpath().c_str());
            ++num_qfbk;
        }

        // Register to bypass.
        if (convert_info_vec.size() == 1 && !convert_info_vec[0].get_is_reg()) {
            // A bypass entry is valid just for a flip-flop that is a register now; one that is
            // already bypassed would mean that the store and the netlist disagree.
            RTM_ASSERT(CUT_HIPI_UTIL::is_ff_enabled(ff_node));
            if (ffs_verbose())
                rtm_dbg_print("    Bypassing FF atom %s", ff_node->get_string_hpath().c_str());
            bypass_ff(ff_node);
            if (RTM_CFG::RTM_ENABLE_NAME_PRESERVING)
                m_name_suffixes.push_back({ff_node, ".comb"});
            CDB_ATOM_OTERM *qfbk_oterm = nullptr;
            if (has_qfbk) {
                const RTM_HIPI_SLOT qfbk_slot = slot.get_qfbk_slot(mgr);
                // The main register goes away but its feedback must still see a registered value,
                // so the companion slot has to remain a register. That is why a separate copy is
                // made for it.
                RTM_CHECK_TEXT(single_companion_entry(m_slot_to_convert_info_vec_hash, qfbk_slot, mgr, "qfbk").get_is_reg(),
                               "qfbk_convert_info_vec[0].get_is_reg()");
                qfbk_oterm = create_coplaced_qfbk(ff_node, m_flow_state->amu(), A2C_INTERFACE::get_or_create_instance(),
                                                  routing_modifier);
                RTM_ASSERT(qfbk_oterm);
            }
            if (RTM_CFG::RTM_ENABLE_ONESPIN_FV) {
                // Outside early retiming, or for a flip-flop that is not simple, the offset's
                // driver is taken for the hint as it is. A simple flip-flop in early retiming may
                // be removed, so its hint waits for the walk back to a remaining driver.
                if (!early || !CUT_HIPI_UTIL::is_ff_atom_a_simple_ff(ff_node)) {
                    const RTM_OFFSET_ENTRY &offset = m_flow_state->get_offset_info(slot_id);
                    // The hints are grouped by retiming offset. With m_dst_r = 0, the bypassed
                    // output goes under 0, while a clock-enable loop or Q feedback goes under -1,
                    // one register step apart; for the feedback, the second term is the Q of the
                    // new copy.
                    const int s = offset.m_dst_r;
                    CDB_ATOM_OTERM *o = offset.m_driver;
                    m_fv_hint_map[s].push_back({o, o, true});
                    if (has_ce_loop)
                        m_fv_hint_map[s - 1].push_back({o, o, false});
                    if (has_qfbk && qfbk_oterm)
                        m_fv_hint_map[s - 1].push_back({o, qfbk_oterm, true});
                } else {
                    hint_slots.push_back(slot_id);
                }
            }
            if (early) {
                if (CUT_HIPI_UTIL::is_ff_atom_a_simple_ff(ff_node) &&
                    (!RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT || CUT_ATOM_UTIL::is_hipi_marked_reg(ff_node)))
                    remove_list.push_back(ff_node);
                else
                    mux_list.push_back(ff_node);
            }
            if (RTM_CFG::RTM_SUPPORT_ADD_PIPELINING)
                handle_add_pipelining_node(ff_node, convert_info_vec, true);
            continue;
        }
        // A slot without entries asks for no change. Its companions have been counted above, so
        // the totals after the loop still agree.
        if (convert_info_vec.empty())
            continue;
        RTM_ASSERT(convert_info_vec[0].get_is_reg());
        // The count is taken before the list is shortened and includes the flip-flop itself: n = 3
        // stands for this register and two extra ones.
        const size_t n = convert_info_vec.size();

        // Register afterwards.
        if (CUT_HIPI_UTIL::is_ff_bypassed(ff_node)) {
            if (ffs_verbose())
                rtm_dbg_print("    FF was bypassed: %s (count %lu)", ff_node->get_string_hpath().c_str(),
                              static_cast<unsigned long>(n));
            CUT_HIPI_UTIL::enable_ff(ff_node);
            m_changed_ff_atoms.insert(ff_node);
            if (has_qfbk) {
                const RTM_HIPI_SLOT qfbk_slot = slot.get_qfbk_slot(mgr);
                if (single_companion_entry(m_slot_to_convert_info_vec_hash, qfbk_slot, mgr, "qfbk").get_is_reg())
                    RTM_INTERNAL_ERROR("qfbk slot %s is not bypass when FF going from bypassed to reg",
                                       qfbk_slot.get_string(mgr).c_str());
                RTM_INTERNAL_ERROR("Need to merge QFBK/FF (%s and %s) co-placed atom together; NYI",
                                   ff_node->get_string_hpath().c_str(), qfbk_slot.get_string(mgr).c_str());
            } else if (has_ce_loop) {
                // When the main register comes back, the clock-enable loop no longer needs a
                // register of its own, so its entry must be a non-register one.
                const RTM_HIPI_SLOT ce_slot = slot.get_ce_loop_slot(mgr);
                if (single_companion_entry(m_slot_to_convert_info_vec_hash, ce_slot, mgr, "ce_loop").get_is_reg())
                    RTM_INTERNAL_ERROR("ce_loop slot %s is not bypass when FF going from bypassed to reg",
                                       ce_slot.get_string(mgr).c_str());
            }
        } else {
            if (ffs_verbose())
                rtm_dbg_print("    FF is still a reg: %s (count %lu)", ff_node->get_string_hpath().c_str(),
                              static_cast<unsigned long>(n));
            // A companion goes with a flip-flop that changes state. One that was a register and
            // remains so must have none, and finding one means that the entries contradict each
            // other.
            if (has_qfbk)
                RTM_INTERNAL_ERROR("REG %s is not bypassed but QFBK exists", ff_node->get_string_hpath().c_str());
            if (has_ce_loop)
                RTM_INTERNAL_ERROR("REG %s is not bypassed but CE_LOOP exists", ff_node->get_string_hpath().c_str());
        }
        CDB_ATOM_OTERM *ff_node_q = ff_node->get_output_term_by_type(DB_OPORT_REG_OUT);
        RTM_ASSERT(ff_node_q);
        if (RTM_CFG::RTM_DEPOP_SANITY_CHECKS && CUT_ATOM_UTIL::is_hipi_marked_reg_with_place_check(ff_node, false) &&
            !RTM_CFG::RTM_ATOM_DEBUG_ENABLE_CHECKPOINTS && !RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT &&
            !(early && rtm_is_hipi_reg_with_single_lcell_fanout(ff_node)))
            RTM_INTERNAL_ERROR("ERROR in Depop Flow: pushed something into a HIPI location");

        // The last entry describes the register nearest to the original D input, and the existing
        // atom takes that place. It is popped so that the entries left are exactly the extra
        // registers to create.
        apply_ff_convert_info(ff_node, convert_info_vec.back());
        convert_info_vec.pop_back();

        if (RTM_CFG::RTM_ENABLE_NAME_PRESERVING && !rtm_atom_has_add_pipelining(ff_node)) {
            const RTM_DUAL_GRAPH *graph = m_flow_state->dual_graph();
            RTM_ASSERT(graph != nullptr);
            const RDG_EDGE_ID edge_id = graph->get_rdg_edge_id_of_slot_id(slot_id);
            RTM_CHECK_TEXT(graph->is_valid_edge_id(edge_id), "is_valid_edge_id(edge_id)");
            const RTM_RETIMING_SOLUTION *solution = RTM_CFG::RTM_ATOM_DEBUG_ENABLE_CHECKPOINTS
                                                        ? m_flow_state->debug_cumulative_solution()
                                                        : m_flow_state->cumulative_solution();
            RTM_CHECK_TEXT(solution != nullptr, "m_cumulative_solution");
            // The offset is that of the edge's destination node. Outside early retiming, 2 gives
            // the suffix ".rtm_fwd_2" and -3 gives ".rtm_bwd_3"; 0 leaves the name alone. The
            // negation is done in 64 bits because the smallest 32-bit value has no positive
            // counterpart.
            const int32_t r = (*solution)[graph->get_edge(edge_id).get_dst_node_id()];
            if (r != 0) {
                std::string suffix;
                if (early)
                    suffix = "ERTM";
                else
                    suffix = ".rtm_" + (r > 0 ? "fwd_" + std::to_string(r) : "bwd_" + std::to_string(-int64_t(r)));
                m_name_suffixes.push_back({ff_node, suffix});
            }
        }
        if (RTM_CFG::RTM_ENABLE_ONESPIN_FV) {
            const RTM_OFFSET_ENTRY &offset = m_flow_state->get_offset_info(slot_id);
            // The flip-flop is the first register of the chain, so its hint is moved by the
            // registers behind it: m_dst_r = 1 with n = 3 goes under 3.
            m_fv_hint_map[offset.m_dst_r + static_cast<int>(n - 1)].push_back({offset.m_driver, offset.m_driver, true});
        }
        // The fanouts are recorded before new registers are connected; afterwards the Q output
        // would no longer list the original loads. The pipelining call may then empty the entry
        // list, in which case the loop below creates nothing.
        std::vector<CDB_ATOM_ITERM *> collected = flat_fanouts(ff_node_q);
        if (RTM_CFG::RTM_SUPPORT_ADD_PIPELINING)
            handle_add_pipelining_node(ff_node, convert_info_vec, false);
        // The chain is built from the loads back to the flip-flop. For entries A, B, C, the
        // existing atom has taken C; A is created first and drives the old loads, then B drives
        // A's D input, and the last step ties B's D input to the atom's Q. Data then runs C, B, A,
        // loads.
        for (size_t i = 0; i < convert_info_vec.size(); ++i) {
            const HIPI_CONVERT_ENTRY &convert_info = convert_info_vec[i];
            RTM_ASSERT(convert_info.get_is_reg() == true);
            CDB_ATOM_NODE *new_ff =
                create_ff_for_convert_entry(collected, ff_node->get_location_index(), convert_info, ff_node,
                                            "EXTRA_" + std::to_string(i), slot, nvd_db, static_cast<int>(i), false);
            RTM_ASSERT(new_ff != nullptr);
            CDB_ATOM_OTERM *ff_q = new_ff->get_output_term_by_type(DB_OPORT_REG_OUT);
            RTM_ASSERT(ff_q != nullptr);
            CDB_ATOM_ITERM *new_ff_iterm = new_ff->get_input_term_by_type(DB_IPORT_D);
            RTM_ASSERT(new_ff_iterm != nullptr);
            collected.assign(1, new_ff_iterm);
        }
        // This closes the chain at the flip-flop. If no extra register was made, the list still
        // holds the original fanouts and goes back to the same output; an empty list counts as
        // success.
        if (!reconnect_iterms_to_oterm(collected, ff_node_q))
            RTM_INTERNAL_ERROR("Failed to reconnect the fanouts of %s to its register output",
                               ff_node->get_string_hpath().c_str());
    }
    RTM_ASSERT(num_ce_loop == m_ff_ce_loops.size());
    RTM_ASSERT(num_qfbk == m_ff_qfbks.size());

    if (!early)
        return;
    if (RTM_CFG::RTM_ENABLE_ONESPIN_FV) {
        // The bypass states are final here, so the walk goes from D input to source through
        // flip-flops that are disabled, and stops at an enabled one or at another kind of atom. If
        // a logic cell feeds two bypassed flip-flops in a row, the hint of the second one names
        // the logic cell's output.
        for (int32_t slot_id : hint_slots) {
            const RTM_HIPI_SLOT slot = mgr.get_slot_from_slot_id(slot_id);
            CDB_ATOM_NODE *ff_node = slot.get_atom_node(mgr);
            RTM_ASSERT(ff_node != nullptr);
            const RTM_OFFSET_ENTRY &offset = m_flow_state->get_offset_info(slot_id);
            CDB_ATOM_OTERM *driver_oterm = nullptr;
            for (CDB_ATOM_NODE *node = ff_node;;) {
                CDB_ATOM_ITERM *ff_node_d = node->get_input_term_by_type(DB_IPORT_D);
                RTM_ASSERT(ff_node_d != nullptr);
                driver_oterm = ff_node_d->get_source(CDB_TRAVERSE_HIER);
                RTM_ASSERT(driver_oterm != nullptr);
                CDB_ATOM_NODE *driver_node = driver_oterm->get_atom();
                RTM_ASSERT(driver_node != nullptr);
                if (!driver_node->is_ff() || CUT_HIPI_UTIL::is_ff_enabled(driver_node))
                    break;
                node = driver_node;
            }
            m_fv_hint_map[offset.m_dst_r].push_back({offset.m_driver, driver_oterm, true});
        }
    }
    for (CDB_ATOM_NODE *ff_node : remove_list) {
        const bool success = remove_ff_atom(ff_node, routing_modifier);
        RTM_ASSERT(success);
    }
    for (CDB_ATOM_NODE *ff_node : mux_list) {
        // A flip-flop that cannot be removed outright is expected just under one of these four
        // settings; under none of them, its presence in the list is an internal error.
        if (!RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT && !RTM_CFG::RTM_ATOM_DEBUG_ENABLE_CHECKPOINTS &&
            !RTM_CFG::RTM_EARLY_RETIMING_DEMUX_SCLR && !RTM_CFG::RTM_EARLY_RETIMING_DEMUX_ENA)
            RTM_INTERNAL_ERROR("Unexpected call to create mux!");
        bypass_ff(ff_node);
    }
}

// Splits off the feedback of a flip-flop that handle_ffs has just bypassed: a duplicate at the
// same location takes over the feedback input, and the other fanouts stay on the original output.
// The new Q output is returned for the caller's hints.
CDB_ATOM_OTERM *RTM_ATOM_MGR::create_coplaced_qfbk(CDB_ATOM_NODE *ff_node, AMM_ATOM_MOD_UTILITY *amu, A2C_INTERFACE *a2c,
                                                   CDB_RE_ROUTING_MODIFIER *routing_modifier)
{
    (void)routing_modifier;
    m_changed_ff_atoms.insert(ff_node);
    CDB_ATOM_OTERM *ff_oterm = ff_node->get_output_term_by_type(DB_OPORT_REG_OUT);
    RTM_ASSERT(ff_oterm);
    // The feedback must share the output with some other load. If it were the sole fanout, the
    // bypassed original would be left driving nothing.
    if (!ff_oterm->has_fanout_greater_than(1, CDB_TRAVERSE_HIER))
        RTM_INTERNAL_ERROR("QFBK case with one fanout for %s", ff_node->get_string_hpath().c_str());
    const RTM_HIPI_SLOT_MGR &mgr = *slot_mgr(m_flow_state);
    CDB_ATOM_ITERM *qfbk_iterm = nullptr;
    for (CDB_ATOM_ITERM *t : flat_fanouts(ff_oterm))
        if (mgr.is_qfbk_iterm(t)) {
            qfbk_iterm = t;
            break;
        }
    RTM_ASSERT(qfbk_iterm != nullptr);
    if (ffs_verbose())
        rtm_dbg_print("creating co-placed QFBK for FF %s (feeds %s)", ff_node->get_string_hpath().c_str(),
                      iterm_text(qfbk_iterm).c_str());
    CDB_ATOM_NODE *copy = nullptr;
    amu->duplicate_atom(ff_node, &copy, 0);
    RTM_CHECK_TEXT(copy != nullptr, "qfbk_ff");
    // The copy shares the original's element and location index, which is what makes the two atoms
    // co-placed.
    copy->set_location(ff_node->get_element_kind(), ff_node->get_location_index());
    CDB_ATOM_OTERM *copy_q = copy->get_output_term_by_type(DB_OPORT_REG_OUT);
    RTM_CHECK_TEXT(copy_q != nullptr, "qfbk_ff_q");
    if (!amu->connect(qfbk_iterm, copy_q, 0))
        RTM_INTERNAL_ERROR("Failed to connect the Q feedback %s to %s", iterm_text(qfbk_iterm).c_str(),
                           copy->get_string_hpath().c_str());
    // The caller disables the original before the duplicate is made, so the copy is enabled
    // explicitly and does not depend on the state it was duplicated in.
    CUT_HIPI_UTIL::enable_ff(copy);
    copy_atom_mappings(ff_node, copy, a2c);
    bool routing_change = false;
    copy_routing_sinks(ff_node, copy, routing_change,
                       m_flow_state->m_chip_db ? m_flow_state->m_chip_db->get_routing() : nullptr);
    a2c->set_atom_metadata(copy, ZSYM::use("FF_QFB"), ZSYM::use("TRUE"));
    m_created_atoms.insert(copy);
    return copy_q;
}

// Records the remaining depth for an atom in an add-pipelining group; atoms that are null, not
// modifiable or in no group are left alone. The caller must have popped the flip-flop's own entry
// first, as whatever is in the list counts as extra.
void RTM_ATOM_MGR::handle_add_pipelining_node(CDB_ATOM_NODE *atom, HIPI_CONVERT_ENTRY_VEC &entries, bool bypass)
{
    if (!atom || !atom->is_modifiable())
        return;
    int32_t value = 0;
    std::string group;
    if (!get_add_pipelining_group(m_flow_state->m_zsf.get(), atom->get_instance_name(), value, group))
        return;
    int32_t depth = 0;
    // Without a fixed depth, the extra registers become a number and not atoms: four entries in
    // the store leave three here, so the depth is 3 and the list is cleared to keep handle_ffs
    // from creating them. For a bypass or with a fixed depth, 0 is recorded and the list is
    // untouched.
    if (!bypass && !RTM_CFG::RTM_ADD_PIPELINING_FIXED_DEPTH) {
        depth = static_cast<int32_t>(entries.size());
        if (depth > 0) {
            rtm_dbg_print("Ignoring %d extra registers in node %s", int(depth), atom->get_string_hpath().c_str());
            entries.clear();
        }
    }
    const bool ret = m_flow_state->m_add_pipelining_groups &&
                     rtm_add_pipelining_set_remaining_depth(*m_flow_state->m_add_pipelining_groups, group, atom, depth);
    RTM_ASSERT(ret);
}

// Puts registers on the free flip-flop sites behind logic cells. The register goes between the
// logic cell's output and its present fanouts, and any name mapping and routing source move on to
// the register's output.
void RTM_ATOM_MGR::handle_free_ffs(NVD_RTM_DATABASE **nvd_db, CDB_RE_ROUTING_MODIFIER *routing_modifier)
{
    GEN_PROFILER profiler("RTM", "handle_free_ffs");
    if (!RTM_CFG::RTM_USE_FREE_FF_AFTER_LUT) {
        RTM_ASSERT(m_free_ff_slots.empty());
        return;
    }
    rtm_dbg_print("Handle FREE_FFs");
    const RTM_HIPI_SLOT_MGR &mgr = *slot_mgr(m_flow_state);
    A2C_INTERFACE *a2c = A2C_INTERFACE::get_or_create_instance();
    for (int32_t slot_id : m_free_ff_slots) {
        const RTM_HIPI_SLOT slot = mgr.get_slot_from_slot_id(slot_id);
        CDB_ATOM_NODE *lcell_atom = slot.get_atom_node(mgr);
        RTM_ASSERT(lcell_atom != nullptr);
        const HIPI_CONVERT_ENTRY_VEC convert_info_vec = entries_of(m_slot_to_convert_info_vec_hash, slot_id);
        // A free site holds no register to begin with, so an entry makes sense just when it adds
        // one; there is no bypass case as in handle_ffs.
        RTM_ASSERT(!convert_info_vec.empty() && convert_info_vec[0].get_is_reg());
        CDB_ATOM_OTERM *lcell_oterm = slot.get_oterm(mgr);
        RTM_ASSERT(lcell_oterm);
        const DEV_GLOBAL_ID ff_gid = slot.get_location_id(mgr);
        // Early retiming may run without a location for the site; in the other stages the register
        // needs a real one.
        RTM_ASSERT((ff_gid != DEV_ILLEGAL_GLOBAL_ID) || m_flow_state->is_in_early_rtm());
        if (verbose() && debug_on())
            rtm_dbg_print("    Adding FF following lcell oterm %s", lcell_oterm->get_string_hpath().c_str());
        std::vector<CDB_ATOM_ITERM *> fanouts = flat_fanouts(lcell_oterm);
        // The suffix starts with the port type, so registers behind different kinds of outputs of
        // one logic cell get different names. If the path already contains the synthesis
        // separator, an underscore is put in front to set the new part off from the existing one.
        std::string ext = std::string(dsym_enum_to_string(lcell_oterm->get_port_type())) + "_post_lcell_dff";
        if (lcell_atom->get_string_hpath().find(HDB_INSTANCE_NAME::get_syn_separator()) != std::string::npos)
            ext = "_" + ext;
        const auto made = make_re_registers(fanouts, static_cast<int32_t>(ff_gid), slot, lcell_atom, ext, nvd_db, false);
        const std::vector<ZSYM> mappings = a2c->get_atom_mapping(lcell_oterm);
        if (!mappings.empty()) {
            // Moving the mapping is valid when the new register is the logic cell's single load,
            // because then whatever used the old output now hangs on the register.
            RTM_ASSERT(lcell_oterm->has_fanout_exactly(1));
            CDB_ATOM_OTERM *ff_oterm = made.second ? made.second->get_output_term_by_type(DB_OPORT_REG_OUT) : nullptr;
            RTM_ASSERT(ff_oterm != nullptr);
            for (ZSYM sym : mappings)
                a2c->set_atom_mapping(ff_oterm, sym, false);
            // The symbols are set on the register's output first and then deleted from the logic
            // cell's, so the mapping ends up on one output and not on both. The routing follows
            // when a modifier was passed in.
            a2c->delete_atom_mapping(lcell_oterm);
            if (routing_modifier)
                routing_modifier->replace_source(lcell_oterm, ff_oterm);
        }
    }
}
