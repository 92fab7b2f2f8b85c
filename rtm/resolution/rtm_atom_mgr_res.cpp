// Atom manager: routing elements that become registers. Early retiming walks back from every input
// term through the routing-element nodes of the timing netlist; the other flows walk the routing
// trees of every driving output for routing-fabric registers (rtm_atom_mgr_walk.cpp) and handle
// the LAB registers through the input terms behind their routing element.
#include "host/design/cdb/cdb_db_entries.h"
#include "host/design/cdb/cdb_re_routing.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/support/gen/gen_profiler.h"
#include "host/device/hipi/hipi_util.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "device/rtm_dygr.h"
#include "resolution/rtm_atom_mgr_internal.h"

using namespace rtm_atom_mgr_detail;

namespace {

// The node's fan-ins of its own kind (the data fan-ins of a register or latch node, else all).
RNL_EDGE first_fanin(const RTM_RNL_NETLIST &view, RNL_NODE node, uint32_t kind)
{
    // An empty fan-in list shows up as a default-constructed iterator, which must not be
    // dereferenced. It becomes a null edge, so callers test is_null() before asking for the source
    // node.
    RNL_EDGE_ITERATOR it = view.begin_fanin(node, kind);
    return it == RNL_EDGE_ITERATOR() ? RNL_EDGE() : *it;
}

// Keeps a backward walk on the data path when it crosses a register or latch; other nodes have no
// such distinction, so all their fan-ins qualify.
uint32_t own_kind(RNL_NODE node) { return node.is_reg_or_latch() ? 1u : RTM_FANIN_KIND_ALL; }

} // namespace

// Counts the registers the conversion plan asks for, runs one backward walk per input term, and
// requires the number created to match. With nothing planned it returns before touching the
// netlist.
void RTM_ATOM_MGR::handle_res_for_early_rtm(NVD_RTM_DATABASE **nvd_db)
{
    GEN_PROFILER profiler("RTM", "handle_res_for_early_rtm");
    rtm_dbg_print("Performing RE-to-FF promotion for Early Retiming Flow");
    RTM_ASSERT(m_flow_state->is_in_early_rtm());
    const int num_re_ff_expected = count_expected_re_registers();
    if (num_re_ff_expected == 0)
        return;
    // The input terms are gathered before any promotion, because promotion creates register atoms
    // and rewires terms. The walks therefore start from the original terms and not from the inputs
    // of registers made along the way.
    std::vector<CDB_ATOM_ITERM *> iterms;
    for (CDB_ATOM_NODE *atom_node : m_atom_netlist->nodes(CDB_TRAVERSE_HIER)) {
        RTM_ASSERT(atom_node);
        iterms.insert(iterms.end(), atom_node->iterms().begin(), atom_node->iterms().end());
    }
    int num_re_ff_created = 0;
    for (CDB_ATOM_ITERM *iterm : iterms)
        num_re_ff_created += promote_res_before_iterm(nvd_db, iterm);
    // Holds only if every planned slot is built exactly once. If two input terms share an element
    // with 3 planned registers, the first walk adds 3 and the second attaches to that chain and
    // adds 0.
    RTM_ASSERT(num_re_ff_created == num_re_ff_expected);
}

// Sums the planned entries over routing-element slots: two such slots with 1 and 3 entries give 4,
// and slots of other types add nothing. An entry list must not be empty here, since its first
// element is read unconditionally.
int RTM_ATOM_MGR::count_expected_re_registers()
{
    const RTM_HIPI_SLOT_MGR &mgr = *slot_mgr(m_flow_state);
    int expected = 0;
    for (const auto &[slot_id, convert_info_vec] : m_slot_to_convert_info_vec_hash) {
        const RTM_HIPI_SLOT slot = mgr.get_slot_from_slot_id(static_cast<int>(slot_id));
        if (slot.get_type() != RTM_NODE_TYPE_RE)
            continue;
        RTM_ASSERT(convert_info_vec[0].get_is_reg());
        expected += static_cast<int>(convert_info_vec.size());
    }
    return expected;
}

// Follows one fan-in at a time from the input term back towards its driver and returns how many
// registers it created. The iterm parameter is reused as the current load: after each promotion it
// moves to the D input of the new chain, so the next element found upstream is inserted in front
// of it.
int RTM_ATOM_MGR::promote_res_before_iterm(NVD_RTM_DATABASE **nvd_db, CDB_ATOM_ITERM *iterm)
{
    RTM_HIPI_SLOT_MGR &mgr = *slot_mgr(m_flow_state);
    const RTM_RNL_NETLIST &view = *mgr.get_rnl_netlist();
    const TDB_NETLIST *tdb = view.get_tdb_netlist();
    int created = 0;
    const TDB_NODE *iterm_tdb_node = tdb ? tdb->get_tdb_node_from_iterm(iterm) : nullptr;
    if (!iterm_tdb_node)
        return 0;
    const RNL_NODE iterm_node = view.get_rnl_node_of_tdb_node(iterm_tdb_node);
    if (iterm_node.is_null())
        return 0;
    const RNL_EDGE first = first_fanin(view, iterm_node, own_kind(iterm_node));
    if (first.is_null())
        return 0;
    // The walk ends at the node of the driving output. If that output has no timing node, stop
    // stays null and the walk runs until the fan-ins are exhausted.
    const CDB_ATOM_OTERM *source = iterm->get_source(CDB_TRAVERSE_HIER);
    const TDB_NODE *stop_tdb = source && tdb ? tdb->get_tdb_node_from_oterm(source) : nullptr;
    const RNL_NODE stop = stop_tdb ? view.get_rnl_node_of_tdb_node(stop_tdb) : RNL_NODE();
    RNL_NODE cur = view.get_src_node(first);
    if (extra_verbose())
        rtm_dbg_print("Converting iterm %s [%d]", iterm_text(iterm).c_str(), iterm_node.get_id());
    // Carry inputs get no registers from their own walk, so a planned element in front of one has
    // to be reached from another input term to satisfy the caller's count.
    const int port_type = iterm->get_port_type();
    if (port_type == DB_IPORT_CARRY_IN || port_type == DB_IPORT_CARRY_IN_ALT)
        return 0;

    // A node on the path is one of three things: an element that already has a register atom
    // (attach and finish), an element with planned registers (build them and go on), or anything
    // else, which is stepped over. Nodes without a legal id fall into the last group.
    while (!cur.is_null() && cur != stop) {
        const DEV_GLOBAL_ID gid = mgr.get_node_gid(cur);
        if (CDB_ATOM_NODE *mapped = gid != DEV_ILLEGAL_GLOBAL_ID ? mgr.find_pre_placed_atom(gid) : nullptr) {
            // The routing element was promoted by an earlier input term: attach to its chain.
            CDB_ATOM_OTERM *ff_q = mapped->get_output_term_by_type(DB_OPORT_REG_OUT);
            RTM_ASSERT(ff_q != nullptr);
            auto slot_it = m_routing_gid_to_slot_hash.find(gid);
            RTM_CHECK_TEXT(slot_it != m_routing_gid_to_slot_hash.end(), "slot.get_type() == RTM_NODE_TYPE_RE");
            const RTM_HIPI_SLOT slot = mgr.get_slot_from_slot_id(slot_it->second);
            RTM_ASSERT(slot.get_type() == RTM_NODE_TYPE_RE);
            auto entries = m_slot_to_convert_info_vec_hash.find(static_cast<uint32_t>(slot.get_id()));
            RTM_CHECK_TEXT(entries != m_slot_to_convert_info_vec_hash.end() && !entries->second.empty(),
                           "!convert_info_vec.empty()");
            // The atom mapped to the element is the first register of its chain, so the loop steps
            // forward to the last one. With 3 entries it runs for k = 1 and 2 and ends on the
            // third register's output. Each output left behind must have a single fan-out,
            // otherwise the next register would be ambiguous.
            for (size_t k = 1; k < entries->second.size(); ++k) {
                RTM_CHECK_TEXT(ff_q && ff_q->has_fanout_exactly(1, CDB_TRAVERSE_HIER),
                               "ff_q && ff_q->has_fanout_exactly(1, CDB_TRAVERSE::FLATTEN)");
                ff_q = ff_q->get_first_fanout(CDB_TRAVERSE_FLAT)->get_atom()->get_output_term_by_type(DB_OPORT_REG_OUT);
            }
            RTM_CHECK_TEXT(ff_q != nullptr, "ff_q && ff_q->has_fanout_exactly(1, CDB_TRAVERSE::FLATTEN)");
            // By now iterm may be the D input of a register this same walk made further
            // downstream. The walk can end here because the path from this element back to the
            // driver is shared with the earlier walk, which has already dealt with it.
            if (!reconnect_iterms_to_oterm({iterm}, ff_q))
                RTM_INTERNAL_ERROR("Failed to connect %s to the register chain of routing element %u",
                                   iterm_text(iterm).c_str(), gid);
            if (verbose())
                rtm_dbg_print("Reusing RE GID tree for GID %u and driver FF is ID %d", gid, int(mapped->get_id()));
            return created;
        }
        auto slot_it = gid != DEV_ILLEGAL_GLOBAL_ID ? m_routing_gid_to_slot_hash.find(gid) : m_routing_gid_to_slot_hash.end();
        if (slot_it != m_routing_gid_to_slot_hash.end()) {
            const RTM_HIPI_SLOT slot = mgr.get_slot_from_slot_id(slot_it->second);
            RTM_ASSERT(slot.get_type() == RTM_NODE_TYPE_RE);
            auto entries = m_slot_to_convert_info_vec_hash.find(static_cast<uint32_t>(slot.get_id()));
            RTM_CHECK_TEXT(entries != m_slot_to_convert_info_vec_hash.end() && !entries->second.empty(),
                           "!convert_info_vec.empty()");
            // Early retiming only adds registers on routing elements, so a planned entry that is
            // not a register does not belong here.
            for (const HIPI_CONVERT_ENTRY &convert_info : entries->second)
                RTM_ASSERT(convert_info.get_is_reg() == true);
            const auto [atom, keeper] = get_slot_atom_and_keeper(slot);
            std::string name;
            get_preserved_name_suffix(atom, keeper, name);
            // Only the current load goes behind the new chain. Other input terms fed through the
            // same element join it later through the reuse branch above.
            std::vector<CDB_ATOM_ITERM *> last_iterms{iterm};
            const auto [ff_q, ff_atom] = make_re_registers(last_iterms, static_cast<int32_t>(gid), slot, atom, name, nvd_db, false);
            RTM_ASSERT(ff_q);
            RTM_ASSERT(ff_atom);
            // Recording the atom under its element id is what sends later walks into the reuse
            // branch. Without it a second input term behind this element would build a duplicate
            // chain and break the caller's count.
            mgr.add_re_gid_atom(gid, ff_atom);
            // If the path is driver, A, B, load, the walk meets B first and puts its registers
            // before the load. A's registers must then feed B's first D input, which gives the
            // order driver, A, B, load.
            iterm = ff_atom->get_input_term_by_type(DB_IPORT_D);
            created += static_cast<int>(entries->second.size());
        }
        RNL_EDGE next = first_fanin(view, cur, own_kind(cur));
        if (next.is_null() && cur.is_reg())
            next = first_fanin(view, cur, 1u);
        // A null node ends the loop when there is no further fan-in to follow.
        cur = next.is_null() ? RNL_NODE() : view.get_src_node(next);
    }
    return created;
}

// Takes a register out of the netlist in one of two ways. With m_ffc_force_ea_flow set, the atom
// is only bypassed and the element-to-atom map is left as it is; otherwise the atom is removed and
// its map entry is erased with it.
void RTM_ATOM_MGR::remove_hipi_register(CDB_ATOM_NODE *atom, CDB_RE_ROUTING_MODIFIER *routing_modifier)
{
    if (m_flow_state->m_ffc_force_ea_flow) {
        bypass_ff(atom);
        return;
    }
    // The location is read before the removal, while the atom can still be queried, because it is
    // the key of the map entry to erase afterwards.
    const DEV_GLOBAL_ID gid = static_cast<DEV_GLOBAL_ID>(atom->get_location_index());
    const bool removed = remove_ff_atom(atom, routing_modifier);
    RTM_ASSERT(removed);
    slot_mgr(m_flow_state)->erase_re_gid_atom(gid);
}

// For each driving output, finds the loads behind it, looking through routing registers, and then
// works in three passes: promote along each load's path, remove the registers found to be demoted,
// and check each path. The order matters, since the check has to see the final connections.
void RTM_ATOM_MGR::handle_routing_res(NVD_RTM_DATABASE **nvd_db, CDB_RE_ROUTING_MODIFIER *routing_modifier)
{
    GEN_PROFILER profiler("RTM", "RTM_ATOM_MGR::handle_routing_res");
    GEN_PROFILER inner("RTM", "do_handle_routing_res");
    rtm_dbg_print("Performing Routing RE-to-FF promotion");
    RTM_ASSERT(!m_flow_state->is_in_early_rtm());
    RTM_HIPI_SLOT_MGR &mgr = *slot_mgr(m_flow_state);

    // Starts with every routing element that has a planned slot and is handed to each walk.
    // Whatever is still in it at the end was not processed and is reported.
    ZTL_HASH_SET_LITE<uint32_t> pending_gids;
    for (const auto &[gid, slot_id] : m_routing_gid_to_slot_hash)
        pending_gids.insert(gid);

    // Outputs are collected up front because the loop below adds and removes register atoms, which
    // would disturb a traversal of the live netlist.
    std::vector<CDB_ATOM_OTERM *> oterms;
    for (CDB_ATOM_NODE *atom_node : m_atom_netlist->nodes(CDB_TRAVERSE_HIER)) {
        RTM_ASSERT(atom_node);
        // A routing register is part of the wire its driver's walk passes through, except one in
        // a LAB slot: the walks through routing registers stop at its data input, so its output's
        // routing tree has a walk of its own (else the registers retiming put on it would be lost).
        if (!atom_node->is_modifiable() ||
            (CUT_ATOM_UTIL::is_hipi_marked_reg(atom_node) && !is_hipi_lab_gid(atom_node->get_location_index())))
            continue;
        // A black box's outputs and the input ports of its child netlist only pass a net on
        // through the boundary: the net's routing tree hangs below its leaf driver, whose walks
        // reach every leaf input behind the boundary already.
        if (atom_node->is_box() || atom_node->is_hier_port())
            continue;
        for (CDB_ATOM_OTERM *oterm : atom_node->oterms()) {
            RTM_ASSERT(oterm);
            oterms.push_back(oterm);
        }
    }
    // Without a chip database or its routing no walk is possible. Planned elements then all stay
    // pending and end up in the warning below.
    CDB_RE_ROUTING *routing = m_flow_state->m_chip_db ? m_flow_state->m_chip_db->get_routing() : nullptr;
    if (routing && !m_routing_gid_to_slot_hash.empty()) {
        for (CDB_ATOM_OTERM *oterm : oterms) {
            const int root_id = routing->get_source_element(oterm, oterm->get_logical_port());
            if (extra_verbose())
                rtm_dbg_print("    OTERM for %s [%d]", oterm_text(oterm).c_str(), root_id);
            // This state is shared by all loads of one output, whose routes can have a common
            // trunk, and starts fresh for the next output.
            HANDLED_RES handled_res;
            ZTL_HASH_SET_LITE<CDB_ATOM_NODE *> demoted_regs;
            std::vector<uint32_t> current_re_gid_path;
            std::vector<CDB_ATOM_ITERM *> iterms;
            collect_fanouts_through_hipi_regs(oterm, iterms);
            for (CDB_ATOM_ITERM *iterm : iterms)
                promote_routing_res_for_iterm(iterm, oterm, root_id, handled_res, pending_gids, demoted_regs, nvd_db,
                                              current_re_gid_path);
            // Removal waits until every load of this output has been walked, since several paths
            // can run through the same register. The set keeps each register once, so one on a
            // shared trunk is removed a single time, and the loop runs over a copy of the set.
            for (CDB_ATOM_NODE *atom : std::vector<CDB_ATOM_NODE *>(demoted_regs.begin(), demoted_regs.end())) {
                RTM_ASSERT(rtm_is_routing_element_register(atom));
                if (RTM_CFG::RTM_SUPPORT_ADD_PIPELINING) {
                    // The pipelining step is given the atom with an empty entry list, and has to
                    // run before the atom is removed.
                    HIPI_CONVERT_ENTRY_VEC none;
                    handle_add_pipelining_node(atom, none, true);
                }
                remove_hipi_register(atom, routing_modifier);
            }
            if (extra_verbose())
                rtm_dbg_print("    Verify OTERM for %s [%d]", oterm_text(oterm).c_str(), root_id);
            for (CDB_ATOM_ITERM *iterm : iterms)
                check_iterm_routing_path(iterm, oterm, root_id, handled_res);
        }
    }
    // Leftover elements lead to a list of their slots and a warning, not an error, so the flow
    // goes on.
    if (!pending_gids.empty()) {
        rtm_dbg_print("Unprocessed routing hipi list:");
        std::vector<uint32_t> gids(pending_gids.begin(), pending_gids.end());
        for (uint32_t gid : gids) {
            const RTM_HIPI_SLOT slot = mgr.get_slot_from_slot_id(m_routing_gid_to_slot_hash.at(gid));
            rtm_dbg_print("    %u: %s", gid, slot.get_string(mgr).c_str());
        }
        RTM_INTERNAL_WARNING("Unprocessed routing hipi list non-empty in atom manager");
    }
}

// Sorts each LAB slot into one of three cases by its planned entries. A slot whose first entry is
// not a register loses its atom, a pre-placed register that stays is updated in place, and an
// empty slot that gains registers has them inserted before the input terms behind it.
void RTM_ATOM_MGR::handle_lab_hipis(NVD_RTM_DATABASE **nvd_db, CDB_RE_ROUTING_MODIFIER *routing_modifier)
{
    GEN_PROFILER profiler("RTM", "RTM_ATOM_MGR::handle_lab_hipis");
    rtm_dbg_print("Performing Lab RE-to-FF promotion");
    RTM_ASSERT(!m_flow_state->is_in_early_rtm());
    RTM_HIPI_SLOT_MGR &mgr = *slot_mgr(m_flow_state);
    const RTM_RNL_NETLIST &view = *mgr.get_rnl_netlist();
    // Working on a copy keeps the iteration valid whatever the removals and insertions in the loop
    // do to the hash. The entry list of each slot is copied below for the same reason.
    const std::vector<std::pair<uint32_t, int32_t>> labs(m_lab_gid_to_slot_hash.begin(), m_lab_gid_to_slot_hash.end());
    for (const auto &[gid, slot_id] : labs) {
        const RTM_HIPI_SLOT slot = mgr.get_slot_from_slot_id(slot_id);
        if (extra_verbose())
            rtm_dbg_print("    Processing lab hipi %u %s", gid, slot.get_string(mgr).c_str());
        auto it = m_slot_to_convert_info_vec_hash.find(static_cast<uint32_t>(slot.get_id()));
        if (it == m_slot_to_convert_info_vec_hash.end() && extra_verbose())
            RTM_CHECK_TEXT(false, "m_slot_to_convert_info_vec_hash.exists(slot.get_id())");
        RTM_CHECK_TEXT(it != m_slot_to_convert_info_vec_hash.end() && !it->second.empty(), "!convert_info_vec.empty()");
        const HIPI_CONVERT_ENTRY_VEC convert_info_vec = it->second;

        // A non-register first entry means that the slot ends up empty, so it has to be the sole
        // entry and the slot must currently hold a register atom to remove.
        if (!convert_info_vec[0].get_is_reg()) {
            RTM_ASSERT(convert_info_vec.size() == 1);
            if (extra_verbose() && debug_on())
                rtm_dbg_print("Removing lab hipi %s", slot.get_string(mgr).c_str());
            CDB_ATOM_NODE *atom = slot.get_atom_node(mgr);
            RTM_ASSERT(atom != nullptr);
            RTM_ASSERT(rtm_is_routing_element_register(atom));
            remove_hipi_register(atom, routing_modifier);
            continue;
        }
        // The register atom already sits at this location, so it is kept and only its settings are
        // rewritten from the planned entry. One atom can stand for one register, hence the error
        // for longer lists.
        if (slot.get_type() == RTM_NODE_TYPE_RE && slot.is_hipi_pre_placed()) {
            if (verbose())
                rtm_dbg_print(" RE is a reg converted to reg: %s (count %lu)", slot.get_kind_text(mgr, true).c_str(),
                              static_cast<unsigned long>(convert_info_vec.size()));
            RTM_ASSERT(convert_info_vec[0].get_was_reg());
            if (convert_info_vec.size() > 1)
                RTM_INTERNAL_ERROR("Don't support multiple registers in slot %s", slot.get_string(mgr).c_str());
            CDB_ATOM_NODE *atom = slot.get_atom_node(mgr);
            RTM_ASSERT(atom != nullptr);
            RTM_ASSERT(rtm_is_routing_element_register(atom));
            RTM_ASSERT(atom->get_location_index() == static_cast<int32_t>(slot.get_re_gid_safe()));
            apply_ff_convert_info(atom, convert_info_vec.back());
            if (RTM_CFG::RTM_ENABLE_ONESPIN_FV) {
                const RTM_OFFSET_ENTRY &offset = m_flow_state->get_offset_info(slot.get_id());
                // The key is the slot's first destination index plus the position of its last
                // register. The list has exactly one entry here, so an m_dst_r of 7 gives key 7.
                m_fv_hint_map[offset.m_dst_r + static_cast<int>(convert_info_vec.size()) - 1].push_back(
                    {offset.m_driver, offset.m_driver, true});
            }
            continue;
        }
        // From here on the slot must be gaining its registers. An entry that was a register before
        // should have been taken by one of the branches above.
        if (convert_info_vec[0].get_was_reg())
            RTM_INTERNAL_ERROR("Slot was reg: %s", slot.get_string(mgr).c_str());
        // The slot id doubles as the node id in the timing view, which gives the starting point
        // for the forward search.
        RNL_NODE anchor_node = view.get_node(slot.get_id());
        RTM_CHECK_TEXT(!anchor_node.is_null(), "anchor_node != nullptr");
        std::vector<CDB_ATOM_ITERM *> iterms;
        std::string name_ext;
        CDB_ATOM_NODE *base_atom = nullptr;
        collect_lab_hipi_iterms(static_cast<int32_t>(gid), anchor_node, iterms, name_ext, base_atom);
        // No base atom means that the search ended only at register nodes and found no input term,
        // so there is nothing to insert a register in front of.
        if (!base_atom)
            continue;
        if (extra_verbose())
            rtm_dbg_print("Creating hipi atom with base_atom %s and suffix %s", base_atom->get_string_hpath().c_str(),
                          name_ext.c_str());
        make_re_registers(iterms, static_cast<int32_t>(gid), slot, base_atom, name_ext, nvd_db, false);
    }
    rtm_dbg_print("Done performing Lab RE-to-FF promotion");
}

// Finds the input terms behind a LAB routing element, checks that one register can serve them all,
// and picks the atom and suffix from which the new register is named. A null base_atom on return
// tells the caller to skip the slot.
void RTM_ATOM_MGR::collect_lab_hipi_iterms(int32_t gid, RNL_NODE anchor_node, std::vector<CDB_ATOM_ITERM *> &iterms,
                                           std::string &name_ext, CDB_ATOM_NODE *&base_atom)
{
    const RTM_RNL_NETLIST &view = *slot_mgr(m_flow_state)->get_rnl_netlist();
    const std::string anchor_name = rnl_node_name(anchor_node, view);
    bool hit = false;
    base_atom = nullptr;
    collect_iterm_fanouts(anchor_node, iterms, hit);
    // Reaching a register node is accepted only if no input term was found at all; a mixture of
    // the two is an error.
    if (hit) {
        if (iterms.empty())
            return;
        RTM_INTERNAL_ERROR("hipi tdb_node %s (gid %d) hit case 410843 but has iterm fanouts", anchor_name.c_str(), gid);
    }
    if (iterms.empty())
        RTM_INTERNAL_ERROR("hipi tdb_node %s (gid %d) has no iterm fanouts", anchor_name.c_str(), gid);
    // The limit depends on the device flag: three input terms are an error with m_is_nd but pass
    // with m_is_fm, which allows four.
    if ((m_flow_state->m_is_nd && iterms.size() > 2) || (m_flow_state->m_is_fm && iterms.size() > 4))
        RTM_INTERNAL_ERROR("hipi tdb_node %s has %lu iterm fanouts", anchor_name.c_str(),
                           static_cast<unsigned long>(iterms.size()));
    const CDB_ATOM_OTERM *driver = nullptr;
    int port_type = -1;
    for (size_t i = 0; i < iterms.size(); ++i) {
        const CDB_ATOM_ITERM *t = iterms[i];
        if (extra_verbose())
            rtm_dbg_print("        Found lab hipi iterm %s/%s", t->get_atom()->get_string_hpath().c_str(),
                          dsym_enum_to_string(t->get_port_type()));
        // The first input term sets the driver and port type that the remaining ones are compared
        // with.
        if (i == 0) {
            driver = t->get_source(CDB_TRAVERSE_HIER);
            port_type = t->get_port_type();
            if (port_type == DB_IPORT_SLOAD)
                RTM_INTERNAL_ERROR("Found unsupported sclr1 on %s", iterm_text(t).c_str());
            continue;
        }
        // The new register has a single data input, so terms fed by different outputs cannot share
        // it without changing the logic.
        if (t->get_source(CDB_TRAVERSE_HIER) != driver)
            RTM_INTERNAL_ERROR("hipi node %s has iterms driven by multiple oterms (%s and %s)", anchor_name.c_str(),
                               oterm_text(driver).c_str(), oterm_text(t->get_source(CDB_TRAVERSE_HIER)).c_str());
        // SLOAD and SCLR count as one class, so an SLOAD term is accepted after a first SCLR term.
        // Any other pair of differing port types is an error.
        auto same_class = [](int a, int b) {
            auto cls = [](int p) { return p == DB_IPORT_SLOAD ? int(DB_IPORT_SCLR) : p; };
            return cls(a) == cls(b);
        };
        if (!same_class(port_type, t->get_port_type()))
            RTM_INTERNAL_ERROR("hipi node %s has iterms of different classes (%s and %s)", anchor_name.c_str(),
                               dsym_enum_to_string(static_cast<DB_INPUT_PORT_TYPE>(port_type)),
                               dsym_enum_to_string(t->get_port_type()));
    }
    const RTM_DYGR *dygr = m_flow_state->m_dygr.get();
    // The local object is the fallback when the device graph is absent or has no utility of its
    // own. It is declared at function level so that the pointer stays valid for the query below.
    HIPI::UTIL own_util;
    const HIPI::UTIL *util = dygr && dygr->get_hipi_util() ? dygr->get_hipi_util() : &own_util;
    // On a carry chain the register is named after the atom that drives the net; in the other
    // cases the name comes from the first atom that receives it.
    if (util->get_lab_hipi_type(static_cast<DEV_GLOBAL_ID>(gid)) == HIPI::LAB_HIPI_TYPE::CARRY_CHAIN) {
        RTM_ASSERT(driver != nullptr);
        base_atom = driver->get_atom();
        name_ext = "vexel_reg";
        return;
    }
    base_atom = iterms[0]->get_atom();
    // A clear port that acts as a synchronous clear is named by its function, so its register gets
    // the suffix SCLR_dff and not one built from the CLR port type.
    if (port_type == DB_IPORT_CLR && CUT_ATOM_UTIL::is_clear_iterm_sclear(iterms[0]))
        name_ext = "SCLR";
    else
        name_ext = dsym_enum_to_string(static_cast<DB_INPUT_PORT_TYPE>(port_type));
    name_ext += "_dff";
}

// Searches forward depth first and ends a branch at an input term or a register node. Results are
// appended and hit is only ever set, so the caller has to pass hit as false and an empty list.
// There is no record of visited nodes, so the fan-out must be free of loops before those end
// points.
void RTM_ATOM_MGR::collect_iterm_fanouts(RNL_NODE node, std::vector<CDB_ATOM_ITERM *> &iterms, bool &hit) const
{
    const RTM_RNL_NETLIST &view = *slot_mgr(m_flow_state)->get_rnl_netlist();
    for (RNL_EDGE edge : view.fanout_edges(node)) {
        RNL_NODE dst_node = view.get_dst_node(edge);
        if (dst_node.is_null())
            RTM_INTERNAL_ERROR("tdb_node %s has edge %d with no dst", rnl_node_name(node, view).c_str(), edge.get_id());
        const TDB_NODE *dst_tdb = view.get_tdb_node(dst_node);
        if (dst_tdb && dst_tdb->get_iterm()) {
            // The timing node hands out a const term, but the collected terms are later rewired to
            // the new register, so the const is dropped here.
            iterms.push_back(const_cast<CDB_ATOM_ITERM *>(dst_tdb->get_iterm()));
            continue;
        }
        // Input terms end the search, so it should not cross an atom and come out at one of its
        // outputs.
        RTM_CHECK_TEXT(!dst_tdb || dst_tdb->get_oterm() == nullptr, "dst_node->get_oterm() == nullptr");
        if (dst_node.is_reg()) {
            hit = true;
            continue;
        }
        collect_iterm_fanouts(dst_node, iterms, hit);
    }
}
