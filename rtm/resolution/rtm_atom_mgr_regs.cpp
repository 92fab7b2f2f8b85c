// Atom manager: register atoms from conversion entries. One entry becomes one register atom
// (create_ff_for_convert_entry, with its early-retiming variant); apply_ff_convert_info writes an
// entry's power-up, don't-care, clock and inversion into a register; the chains of an input-term
// slot and of a routing-element slot; the base name of a new register; the removal of a register
// and the small helpers the other steps share.
#include "host/design/a2c/a2c_interface.h"
#include "host/design/amm/amm_atom_mod_manager.h"
#include "host/design/cdb/cdb_cga_interface.h"
#include "host/design/cdb/cdb_db_entries.h"
#include "host/design/cdb/cdb_re_routing.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "host/device/hipi/hipi_util.h"
#include "host/support/gen/gen_profiler.h"
#include "host/store/nvd/nvd_rtm_database.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "device/rtm_clock_map.h"
#include "device/rtm_dygr.h"
#include "device/rtm_early_retime.h"
#include "netlist/rtm_misc.h"
#include "resolution/rtm_atom_mgr_internal.h"
#include "tdb/rtm_tdb_hipi_utils.h"

using namespace rtm_atom_mgr_detail;

// -1 stands for no location. An unusable HIPI utility also gives false, so callers then treat the
// location as lying outside the register slots.
bool rtm_atom_mgr_detail::is_hipi_lab_gid(int32_t gid)
{
    if (gid == -1)
        return false;
    HIPI::UTIL util;
    return util.is_valid() && util.get_hipi_loc_type(static_cast<DEV_GLOBAL_ID>(gid)) == HIPI::HIPI_LOC_LAB;
}

namespace {

// The device-element kind of a gid through the run's routing-graph access (or the current device).
DEV_ELEMENT_ENUM element_enum_of(const RTM_FLOW_STATE *fs, int32_t gid)
{
    if (fs->m_dygr)
        return fs->m_dygr->get_element_enum(static_cast<DEV_GLOBAL_ID>(gid));
    return RTM_DYGR().get_element_enum(static_cast<DEV_GLOBAL_ID>(gid));
}

// The first register of a slot keeps the plain name and the later ones count from zero: indexes 0,
// 1 and 2 of "r" give "r", "rEXTRA_0" and "rEXTRA_1".
std::string name_with_index(const std::string &name, int i)
{
    return i > 0 ? name + "EXTRA_" + std::to_string(i - 1) : name;
}

} // namespace

// Puts one register between a driver and the given input terms: its D input joins the driver's
// fanout and the terms move to its Q output. Repeated calls therefore build a chain. The terms
// must not be empty and must share one driver, since only the first is asked for its source. The
// early flow returns from its own branch; the later flow also records names, sets the location and
// fills the database.
CDB_ATOM_NODE *RTM_ATOM_MGR::create_ff_for_convert_entry(const std::vector<CDB_ATOM_ITERM *> &iterms, int32_t gid,
                                                         const HIPI_CONVERT_ENTRY &entry, CDB_ATOM_NODE *atom,
                                                         const std::string &name, const RTM_HIPI_SLOT &slot,
                                                         NVD_RTM_DATABASE **nvd_db, int index, bool duplicate)
{
    const bool early = m_flow_state->is_in_early_rtm();
    AMM_ATOM_MOD_UTILITY *amu = m_flow_state->amu();
    CDB_ATOM_NODE *ff = nullptr;
    bool is_duplicate = false;

    if (early) {
        // The early-retiming register.
        RTM_ASSERT(iterms.size() > 0);
        // Fetched before anything is rewired: once the terms have moved, their source is the new
        // register and the original driver can no longer be found through them.
        CDB_ATOM_OTERM *driver_oterm = iterms[0]->get_source(CDB_TRAVERSE_FLAT);
        RTM_ASSERT(driver_oterm != nullptr);
        // Two atoms are chosen separately: the one that lends its name and the one the register is
        // created from. Both start as the slot's atom. Added pipelining switches both to the
        // driver's atom, while the bit test switches only the second.
        CDB_ATOM_NODE *naming_base = atom;
        if (rtm_atom_has_add_pipelining(atom))
            naming_base = driver_oterm->get_atom();
        HDB_INSTANCE_NAME *iname = make_synthesized_name(naming_base->get_instance_name(), "ERTM");
        CDB_ATOM_NODE *creation_base = naming_base;
        if (rtm_lcell_has_bit_55(atom))
            creation_base = driver_oterm->get_atom();
        ff = create_atom(creation_base, iname, CDB_ATOM_TYPE::FF, DB_OPORT_REG_OUT);
        RTM_ASSERT(ff != nullptr);
        RTM_ASSERT(ff->is_ff());
        // This is the default kind. Below, the post-placement mode changes it for every register,
        // and otherwise only a register on a single carry link is changed.
        ff->set_kind(CDB_PRIM_KIND_LAB_REG);
        CDB_ATOM_ITERM *ff_clk = new CDB_ATOM_ITERM(ff, DB_IPORT_CLK);
        ff->set_input_term_by_type(DB_IPORT_CLK, ff_clk);
        CDB_ATOM_ITERM *ff_d = new CDB_ATOM_ITERM(ff, DB_IPORT_D);
        ff->set_input_term_by_type(DB_IPORT_D, ff_d);
        RTM_ASSERT(ff_clk != nullptr);
        RTM_ASSERT(ff_d != nullptr);
        // The D input has to hang on the driver before the terms leave it. It is not among the
        // terms being moved, so it stays there and closes the path from driver to register to
        // terms.
        RTM_CHECK_TEXT(driver_oterm->insert_fanout(ff_d), "Failed to insert fanout");
        // Must come after the clock term has been created, because apply_ff_convert_info asserts
        // that it exists and connects it.
        apply_ff_convert_info(ff, entry);
        CDB_ATOM_OTERM *ff_q = ff->get_output_term_by_type(DB_OPORT_REG_OUT);
        RTM_ASSERT(ff_q != nullptr);
        if (RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT) {
            RTM_ASSERT(CUT_HIPI_UTIL::is_ff_atom_a_simple_ff(ff));
            // The element check runs only when early-retiming data is present and holds a location
            // for this slot; -1 means it holds none.
            if (er_data && er_data->get_slot_gid(slot) != -1) {
                const DEV_ELEMENT_ENUM element_enum = element_enum_of(m_flow_state, gid);
                RTM_ASSERT(element_enum != DEV_ELEMENT_INVALID);
            }
            ff->set_kind(CDB_PRIM_KIND_HIPI_REG);
        } else if (iterms.size() == 1) {
            const CDB_ATOM_NODE *driver = driver_oterm->get_atom();
            const CDB_ATOM_NODE *sink = iterms[0]->get_atom();
            // Both ends must be combinational cells, with the driver used as carry out and the
            // single sink as carry in. With two or more sinks this test is not reached and the
            // register keeps the LAB kind.
            if (driver->is_lcell_comb() && driver_oterm->is_used_as(DB_OPORT_CARRY_OUT) && sink->is_lcell_comb() &&
                iterms[0]->is_used_as(DB_IPORT_CARRY_IN)) {
                ff->set_kind(CDB_PRIM_KIND_HIPI_REG);
                ++m_num_carry_chain_hipis;
            }
        }
        if (!reconnect_iterms_to_oterm(iterms, ff_q))
            RTM_INTERNAL_ERROR("Failed to move the fanouts of %s to the new register %s",
                               driver_oterm->get_string_hpath().c_str(), ff->get_string_hpath().c_str());
        if (RTM_CFG::RTM_ENABLE_ONESPIN_FV) {
            const RTM_OFFSET_ENTRY &offset = m_flow_state->get_offset_info(slot.get_id());
            // Files the pair under its retime value for write_relations. With m_dst_r = 1, the
            // slot's first register (index 0) goes under 1 and its third (index 2) under 3.
            m_fv_hint_map[index + offset.m_dst_r].push_back({offset.m_driver, ff_q, true});
        }
        return ff;
    }

    // Both the configuration switch and the caller's request are needed for a copy. A copy arrives
    // with terms and connections of its own, which is why the steps below ask is_duplicate or look
    // for an existing source. If duplication yields no atom, the assertion after the branch
    // catches it.
    if (RTM_CFG::RTM_ENABLE_NAME_PRESERVING && duplicate) {
        amu->duplicate_atom(atom, &ff, 0);
        is_duplicate = ff != nullptr;
        // The copy holds a register whatever state the original is in.
        if (ff)
            CUT_HIPI_UTIL::enable_ff(ff);
    } else {
        ff = create_atom_with_suffix(atom, name, CDB_ATOM_TYPE::FF, DB_OPORT_REG_OUT);
    }
    RTM_ASSERT(ff != nullptr);
    RTM_ASSERT(ff->is_ff());

    const auto slot_atom_and_keeper = get_slot_atom_and_keeper(slot, atom);
    const RTM_RNL_NETLIST &view = *slot_mgr(m_flow_state)->get_rnl_netlist();
    const std::string keeper_name = rnl_node_name(slot_atom_and_keeper.second, view);
    // When the new atom's path differs from the name of the slot's keeper, the old name is
    // recorded with the new one, so that a lookup by the old name can still find the register.
    if (keeper_name != ff->get_string_hpath()) {
        m_new_name_by_old_name.insert(keeper_name, ff->get_instance_name());
        if (RTM_CFG::RTM_LOCATE_VERBOSE)
            rtm_dbg_print("Mapping TDB_NODE %s to ATOM_NODE %s", keeper_name.c_str(), ff->get_string_hpath().c_str());
    }

    // A register from a free register slot stays a LAB register even when the configuration asks
    // for the HIPI kind.
    ff->set_kind(RTM_CFG::RTM_CREATE_NEW_FF_ATOM_AS_HIPI_TYPE && slot.get_type() != RTM_NODE_TYPE_FREE_FF
                     ? CDB_PRIM_KIND_HIPI_REG
                     : CDB_PRIM_KIND_LAB_REG);

    CDB_ATOM_OTERM *ff_q = ff->get_output_term_by_type(DB_OPORT_REG_OUT);
    RTM_ASSERT(ff_q != nullptr);
    CDB_ATOM_ITERM *ff_clk = nullptr;
    CDB_ATOM_ITERM *ff_d = nullptr;
    // A copy already has its clock and data terms. A fresh atom has neither, so they are made and
    // attached here before anything can be connected to them.
    if (is_duplicate) {
        ff_clk = ff->get_input_term_by_type(DB_IPORT_CLK);
        ff_d = ff->get_input_term_by_type(DB_IPORT_D);
    } else {
        ff_clk = new CDB_ATOM_ITERM(ff, DB_IPORT_CLK);
        ff->set_input_term_by_type(DB_IPORT_CLK, ff_clk);
        ff_d = new CDB_ATOM_ITERM(ff, DB_IPORT_D);
        ff->set_input_term_by_type(DB_IPORT_D, ff_d);
    }
    RTM_ASSERT(ff_clk != nullptr);
    RTM_ASSERT(ff_d != nullptr);

    if (RTM_CFG::RTM_ENABLE_ONESPIN_FV) {
        const RTM_OFFSET_ENTRY &offset = m_flow_state->get_offset_info(slot.get_id());
        m_fv_hint_map[index + offset.m_dst_r].push_back({offset.m_driver, ff_q, true});
    }

    RTM_ASSERT(iterms.size() > 0);
    // The source is taken within the hierarchy here, unlike in the early branch. The check below
    // accepts a difference from the flattened source only for a location in a LAB.
    CDB_ATOM_OTERM *driver_oterm = iterms[0]->get_source(CDB_TRAVERSE_HIER);
    RTM_ASSERT(driver_oterm != nullptr);
    RTM_CHECK_TEXT(driver_oterm == iterms[0]->get_source(CDB_TRAVERSE_FLAT) || is_hipi_lab_gid(gid),
                   "driver_oterm == iterms[0]->get_source() || rtm_is_hipi_lab_gid(re_gid, hipi_util)");

    // The D term of a copy may still be connected to the original's source and then has to be
    // switched over, whereas an unconnected one is simply added to the driver's fanout.
    if (ff_d->get_source(CDB_TRAVERSE_FLAT)) {
        if (!amu->change_iterm_source(ff_d, driver_oterm))
            RTM_INTERNAL_ERROR("Failed to connect the data input of %s to %s", ff->get_string_hpath().c_str(),
                               driver_oterm->get_string_hpath().c_str());
    } else {
        RTM_CHECK_TEXT(driver_oterm->insert_fanout(ff_d), "Failed to insert fanout");
    }
    // Follows the D connection for the same reason as in the early branch: the register must
    // already be fed by the driver when it takes over the driver's terms.
    if (!reconnect_iterms_to_oterm(iterms, ff_q))
        RTM_INTERNAL_ERROR("Failed to move the fanouts of %s to the new register %s",
                           driver_oterm->get_string_hpath().c_str(), ff->get_string_hpath().c_str());
    apply_ff_convert_info(ff, entry);

    // With -1 the register gets no location here. Otherwise the element kind must be valid before
    // it is stored together with the gid.
    if (gid != -1) {
        const DEV_ELEMENT_ENUM element_enum = element_enum_of(m_flow_state, gid);
        RTM_ASSERT(element_enum != DEV_ELEMENT_INVALID);
        ff->set_location(element_enum, gid);
    }

    // Both pointer levels are tested, so a caller that keeps no database can pass null. The record
    // is keyed by the new register's name: a routing-element slot stores its gid, an input-term
    // slot stores the atom, port and literal index it stood at, and other slot types store
    // nothing.
    if (nvd_db && *nvd_db) {
        const HDB_NAME_GUID guid = ff->get_instance_name()->get_guid();
        if (slot.get_type() == RTM_NODE_TYPE_RE) {
            (*nvd_db)->set_guid_value(guid, gid);
        } else if (slot.get_type() == RTM_NODE_TYPE_ITERM) {
            const CDB_ATOM_ITERM *slot_iterm = slot.get_iterm(*slot_mgr(m_flow_state));
            RTM_ASSERT(slot_iterm != nullptr);
            NVD_RTM_ITERM_INFO info;
            info.atom_guid = slot_iterm->get_atom()->get_instance_name()->get_guid();
            info.port_type = slot_iterm->get_port_type();
            info.literal_index = slot_iterm->get_literal_index();
            (*nvd_db)->set_iterm_info(guid, info);
        }
    }
    return ff;
}

// Writes the entry's power-up, don't-care, clock and inversion into the register, replacing what a
// copied register brought with it. The clock term must exist already. The early flow takes the
// clock from an input term named by the entry, while the later flow resolves the entry's clock
// source to an output. The register stays in m_changed_ff_atoms until remove_ff_atom deletes it.
void RTM_ATOM_MGR::apply_ff_convert_info(CDB_ATOM_NODE *ff, const HIPI_CONVERT_ENTRY &entry)
{
    RTM_ASSERT(ff);
    RTM_ASSERT(ff->is_ff());
    m_changed_ff_atoms.insert(ff);
    ff->set_power_up_high(entry.get_power_up_high());
    // Written for both values of the flag, so a copy does not keep the original's don't-care
    // attribute when the entry says otherwise.
    if (RTM_CFG::RTM_PRESERVE_DONT_CARE)
        m_cga_interface->set_bool_attribute(ff, CGA_ATTR_POWER_UP_DONT_CARE, entry.get_dont_care());
    if (extra_verbose())
        rtm_dbg_print("Overwrote power_up info node %s to %s", ff->get_string_hpath().c_str(),
                      ff->is_power_up_high() ? "High" : "Low");

    CDB_ATOM_ITERM *ff_clk = ff->get_input_term_by_type(DB_IPORT_CLK);
    if (m_flow_state->is_in_early_rtm()) {
        // The register follows the clock of the entry's clock input term.
        RTM_ASSERT(ff_clk);
        const CDB_ATOM_ITERM *clk_iterm = entry.clock_iterm;
        RTM_ASSERT(clk_iterm != nullptr);
        ff_clk->set_inverted(entry.get_invert());
        CDB_ATOM_OTERM *clk_source = clk_iterm->get_source(CDB_TRAVERSE_FLAT);
        RTM_ASSERT(clk_source != nullptr);
        if (!m_flow_state->amu()->connect(ff_clk, clk_source, 0))
            RTM_INTERNAL_ERROR("Failed to connect the clock of %s", ff->get_string_hpath().c_str());
        // In the early flow the global flag follows the reference clock term; the later flow sets
        // it to true in every case.
        ff_clk->set_global(clk_iterm->is_global());
        return;
    }
    RTM_ASSERT(ff_clk);
    const RTM_DYGR *dygr = m_flow_state->m_dygr.get();
    CDB_ATOM_OTERM *new_clk_oterm = const_cast<CDB_ATOM_OTERM *>(
        get_clock_source_oterm(entry.clock_source, dygr ? dygr->get_hipi_util() : nullptr));
    RTM_ASSERT(new_clk_oterm != nullptr);
    // An unchanged clock is left connected. Otherwise the term is detached from its old driver
    // first, if it has one, and then joined to the new one. A freshly made clock term has no old
    // driver and goes straight to the connection.
    if (CDB_ATOM_OTERM *old = ff_clk->get_source(CDB_TRAVERSE_FLAT); old != new_clk_oterm) {
        if (old) {
            const bool delete_success = old->delete_fanout(ff_clk, CDB_CONNECT_STATE_RECONNECT);
            RTM_ASSERT(delete_success);
        }
        connect_oterm_to_iterm(new_clk_oterm, ff_clk);
    }
    // Outside the test above on purpose: a register whose clock net did not change may still need
    // the entry's inversion.
    ff_clk->set_global(true);
    ff_clk->set_inverted(entry.get_invert());
}

void RTM_ATOM_MGR::connect_oterm_to_iterm(CDB_ATOM_OTERM *oterm, CDB_ATOM_ITERM *iterm)
{
    // An output of a pass-through atom in another netlist than the input term is reached through
    // the hierarchy: the net is the one of that atom's first input.
    CDB_ATOM_NODE *atom = oterm->get_atom();
    // A pass-through atom in the same netlist as the input term needs no translation, and its
    // output is used directly. When the netlists differ it must have at least one input, as the
    // first one leads to the equivalent output.
    if (atom->is_pass_through() && atom->get_parent_netlist() != iterm->get_atom()->get_parent_netlist()) {
        RTM_CHECK_TEXT(!atom->iterms().empty(), "iterm");
        oterm = cdb_hier_get_equivalent_oterm(atom->iterms().front());
        RTM_CHECK_TEXT(oterm != nullptr, "iterm");
    }
    const bool success = oterm->insert_fanout(iterm);
    RTM_ASSERT(success);
}

// Builds the register chain of an input-term slot directly in front of one input. Each new
// register goes between the input and whatever drives it at that moment, so the one made last ends
// up nearest to the input. Returns the Q output that finally drives the input, or null if the
// slot's entry list is empty.
CDB_ATOM_OTERM *RTM_ATOM_MGR::insert_ff_atoms_at_iterm(CDB_ATOM_ITERM *iterm, int32_t gid, const RTM_HIPI_SLOT &slot,
                                                       CDB_ATOM_NODE *atom, const std::string &name,
                                                       NVD_RTM_DATABASE **nvd_db)
{
    auto it = m_slot_to_convert_info_vec_hash.find(static_cast<uint32_t>(slot.get_id()));
    RTM_CHECK_TEXT(it != m_slot_to_convert_info_vec_hash.end(), "m_slot_to_convert_info_vec_hash.exists(slot.get_id())");
    const RTM_HIPI_SLOT_MGR &mgr = *slot_mgr(m_flow_state);
    if (extra_verbose() && debug_on())
        rtm_dbg_print("insert_ff_atoms_at_iterm: slot %s, atom %s, iterm %s", slot.get_kind_text(mgr, true).c_str(),
                      atom->get_string_hpath().c_str(), iterm_text(iterm).c_str());
    const HIPI_CONVERT_ENTRY_VEC entries = it->second;
    const int n = static_cast<int>(entries.size());
    CDB_ATOM_OTERM *result = nullptr;
    // Runs backwards so that entry 0 is made last. With three entries the result is driver,
    // register 2, register 1, register 0, input term. This agrees with make_re_registers, where a
    // higher index also means nearer to the driver.
    for (int i = n - 1; i >= 0; --i) {
        const HIPI_CONVERT_ENTRY &convert_info = entries[i];
        RTM_ASSERT(convert_info.get_is_reg() == true);
        CDB_ATOM_NODE *new_ff =
            create_ff_for_convert_entry({iterm}, gid, convert_info, atom, name_with_index(name, i), slot, nvd_db, i, false);
        RTM_ASSERT(new_ff);
        CDB_ATOM_OTERM *ff_q = new_ff->get_output_term_by_type(DB_OPORT_REG_OUT);
        RTM_ASSERT(ff_q);
        result = ff_q;
        if (n == 1)
            link_slot_timing_nodes(slot, new_ff);
    }
    return result;
}

// Builds the chain of a routing-element slot, starting at the sinks and growing towards the
// driver. last_iterms is input and output: it comes in with the sinks to be driven and leaves with
// the D input of the register nearest to the driver. The result pairs the Q output that feeds the
// original sinks with the register made last. An empty entry list leaves the terms untouched and
// both results null.
std::pair<CDB_ATOM_OTERM *, CDB_ATOM_NODE *> RTM_ATOM_MGR::make_re_registers(std::vector<CDB_ATOM_ITERM *> &last_iterms,
                                                                             int32_t gid, const RTM_HIPI_SLOT &slot,
                                                                             CDB_ATOM_NODE *atom, const std::string &name,
                                                                             NVD_RTM_DATABASE **nvd_db, bool duplicate)
{
    auto it = m_slot_to_convert_info_vec_hash.find(static_cast<uint32_t>(slot.get_id()));
    RTM_CHECK_TEXT(it != m_slot_to_convert_info_vec_hash.end(), "m_slot_to_convert_info_vec_hash.exists(slot.get_id())");
    const HIPI_CONVERT_ENTRY_VEC entries = it->second;
    const int n = static_cast<int>(entries.size());
    if (verbose())
        rtm_dbg_print("  Making RE %s %lu register(s)", slot.get_string(*slot_mgr(m_flow_state)).c_str(),
                      static_cast<unsigned long>(n));
    std::pair<CDB_ATOM_OTERM *, CDB_ATOM_NODE *> result{nullptr, nullptr};
    for (int i = 0; i < n; ++i) {
        const HIPI_CONVERT_ENTRY &convert_info = entries[i];
        RTM_ASSERT(convert_info.get_is_reg() == true);
        CDB_ATOM_NODE *new_ff = create_ff_for_convert_entry(last_iterms, gid, convert_info, atom,
                                                            name_with_index(name, i), slot, nvd_db, i, duplicate);
        RTM_ASSERT(new_ff);
        CDB_ATOM_OTERM *ff_q = new_ff->get_output_term_by_type(DB_OPORT_REG_OUT);
        RTM_ASSERT(ff_q);
        // The register of entry 0 is the only one that takes over the original sinks, so its
        // output is the end of the chain.
        if (i == 0)
            result.first = ff_q;
        result.second = new_ff;
        CDB_ATOM_ITERM *new_ff_iterm = new_ff->get_input_term_by_type(DB_IPORT_D);
        RTM_ASSERT(new_ff_iterm);
        // The next register goes in front of this one. With two entries, register 0 first sits
        // between driver and sinks, then register 1 between driver and register 0's D input.
        last_iterms.assign(1, new_ff_iterm);
        if (n == 1)
            link_slot_timing_nodes(slot, new_ff);
    }
    return result;
}

// The conversion gave a slot that became a register a keeper of its own in the host timing
// netlist: a register node with one clock node, one data node and (post-fit) one output node in
// front of the routing element, named after the slot and naming no atom. The register atom the
// write-back makes for the slot is that register: its cell takes the register node and its CLK,
// D and Q terms take the clock, data and output nodes, as in a netlist built from the written
// design, so that the compile's timing analysis after the retime reaches the new atom's terms.
// A slot holding a chain of registers (one keeper for several atoms), a keeper that already
// stands for an atom, and nodes of another shape are left as they are.
void RTM_ATOM_MGR::link_slot_timing_nodes(const RTM_HIPI_SLOT &slot, CDB_ATOM_NODE *ff)
{
    TDB_NETLIST *tdb = get_tdb_netlist();
    if (m_flow_state->is_in_early_rtm() || tdb == nullptr || ff == nullptr)
        return;
    const RTM_HIPI_SLOT_MGR &mgr = *slot_mgr(m_flow_state);
    TDB_NODE *keeper = mgr.get_rnl_netlist()->get_tdb_node(slot.get_keeper_site(mgr));
    auto names_no_atom = [](const TDB_NODE *n) {
        return n != nullptr && n->is_valid() && n->get_cell_id() == TDB_ILLEGAL_ID && !n->get_iterm() && !n->get_oterm();
    };
    // The last test leaves alone a register that already has a timing cell, which a second one
    // would duplicate.
    if (!names_no_atom(keeper) || !keeper->is_reg() || tdb->get_cell_from_atom_id(ff->get_id()) != nullptr)
        return;
    // The single source of a kind of fan-in edge, or the single destination of the fan-out.
    auto single = [](TDB_EDGE_ITERATOR it, TDB_EDGE_ITERATOR end, bool source) -> TDB_NODE * {
        // Gives a node only when the range holds exactly one edge. A register with two fanout
        // edges yields null for Q, and that term is then left unlinked while the others can still
        // be linked.
        if (it == end)
            return nullptr;
        // Read before the iterator is advanced by the test on the next line, which would otherwise
        // lose the edge.
        TDB_NODE *n = source ? it->get_src_node() : it->get_dst_node();
        return ++it == end ? n : nullptr;
    };
    TDB_NODE *clk = single(keeper->begin_clock_edges(), keeper->end_fanin(), true);
    TDB_NODE *d = single(keeper->begin_synch_edges(), keeper->end_fanin(), true);
    TDB_NODE *q = single(keeper->begin_fanout(), keeper->end_fanout(), false);
    // A wire node of the keeper's own: no atom, no register, no routing element.
    auto own_wire = [&](const TDB_NODE *n) {
        // Without this filter a neighbouring node that belongs to another register, an atom or a
        // routing element could be claimed for the new atom's term. A null node is rejected by
        // names_no_atom.
        return names_no_atom(n) && !n->is_keeper() && tdb->get_re_gid_for_node(n) == DEV_ILLEGAL_GLOBAL_ID;
    };
    // The cell and the register node are linked first and do not depend on the wires. Each of the
    // three terms is then linked on its own, so the count in the log line may be anything from 0
    // to 3.
    TDB_NETLIST_CELL *cell = tdb->create_cell(ff, ff->get_id(), ff->get_string_hpath());
    tdb->attach_node_to_atom(keeper, cell, 2);
    int linked = 0;
    if (own_wire(clk) && tdb->attach_node_to_atom(clk, cell, 0, ff->get_input_term_by_type(DB_IPORT_CLK)))
        ++linked;
    if (own_wire(d) && tdb->attach_node_to_atom(d, cell, 0, ff->get_input_term_by_type(DB_IPORT_D)))
        ++linked;
    if (own_wire(q) && tdb->attach_node_to_atom(q, cell, 1, nullptr, ff->get_output_term_by_type(DB_OPORT_REG_OUT)))
        ++linked;
    if (verbose())
        rtm_dbg_print("  Timing nodes of %s: register %s, %d of 3 terms", ff->get_string_hpath().c_str(),
                      rtm_tdb_node_name(tdb, keeper).c_str(), linked);
}

// Turns each recorded input-term slot into registers in front of that input. The slot id also
// serves as the node id in the retiming netlist; the keeper site found from that node supplies the
// name, and the atom that owns the input supplies the location.
void RTM_ATOM_MGR::iterm_to_ff_promotion(NVD_RTM_DATABASE **nvd_db)
{
    GEN_PROFILER profiler("RTM", "iterm_to_ff_promotion");
    const RTM_HIPI_SLOT_MGR &mgr = *slot_mgr(m_flow_state);
    for (int32_t slot_id : m_iterm_slots) {
        const RTM_HIPI_SLOT slot = mgr.get_slot_from_slot_id(slot_id);
        CDB_ATOM_ITERM *iterm = slot.get_iterm(mgr);
        RTM_ASSERT(iterm);
        RNL_NODE anchor_node = mgr.get_rnl_netlist()->get_node(slot_id);
        RTM_CHECK_TEXT(!anchor_node.is_null(), "anchor_node != nullptr");
        RNL_NODE the_node = mgr.get_keeper_site_of_anchor(anchor_node);
        RTM_CHECK_TEXT(!the_node.is_null(), "the_node");
        CDB_ATOM_NODE *atom_node = slot.get_atom_node(mgr);
        RTM_ASSERT(atom_node);
        CDB_ATOM_NODE *atom_node2 = iterm->get_atom();
        // The slot's atom and the owner of the input must be the same, since the name and the
        // location are taken from one and the wiring is done at the other.
        RTM_ASSERT(atom_node == atom_node2);
        std::string name;
        // Yields only the part of the name after the atom's own; insert_ff_atoms_at_iterm adds an
        // index to it for the second and later registers.
        get_preserved_name_suffix(atom_node, the_node, name);
        CDB_ATOM_OTERM *ff_q = insert_ff_atoms_at_iterm(iterm, atom_node->get_location_index(), slot, atom_node, name, nvd_db);
        RTM_ASSERT(ff_q);
    }
}

// Gets the part of the node's name that follows the atom's name: atom "u1" and node "u1_x" give
// "_x". The cut goes by length, so the atom's name has to stand at the front of the node's.
// Outside the early flow a configuration switch can replace the result with a numbered name.
void RTM_ATOM_MGR::get_preserved_name_suffix(CDB_ATOM_NODE *atom_node, RNL_NODE the_node, std::string &out_name)
{
    RTM_ASSERT(atom_node);
    RTM_CHECK_TEXT(!the_node.is_null(), "the_node");
    const std::string the_node_name = rnl_node_name(the_node, *slot_mgr(m_flow_state)->get_rnl_netlist());
    const std::string atom_node_name = atom_node->get_string_hpath();
    if (!atom_node_name.empty())
        RTM_ASSERT(the_node_name.find(atom_node_name) != std::string::npos);
    // std::string::substr throws when the start lies beyond the end. Limiting the start to the
    // node name's length gives an empty suffix instead.
    out_name = the_node_name.substr(std::min(atom_node_name.size(), the_node_name.size()));
    // Tested now because the text may be replaced below, where the answer is still needed.
    const bool starts_with_separator = !out_name.empty() && out_name[0] == HDB_INSTANCE_NAME::get_syn_separator();
    if (m_flow_state->is_in_early_rtm())
        return;
    if (RTM_CFG::RTM_HIPI_NAME_OBFUSCATION) {
        // The counter advances with each use, so the numbers do not repeat while it keeps running.
        // With the counter at 0 the name is "~MY_FOO_BAR_0_dff", or "MY_FOO_BAR_0_dff" if the
        // replaced suffix began with the separator.
        out_name = "~MY_FOO_BAR_" + std::to_string(m_obfuscated_name_count++) + "_dff";
        if (starts_with_separator)
            out_name.erase(0, 1);
    }
}

// Takes a register out of the design by giving its fanouts to the driver of its D input, deleting
// the atom and then clearing the records that refer to it. Q, clock and D terms must exist and D
// must be driven. A false result means that the atom still exists; if the deletion was what
// failed, the fanouts have already moved to the driver.
bool RTM_ATOM_MGR::remove_ff_atom(CDB_ATOM_NODE *ff_node, CDB_RE_ROUTING_MODIFIER *routing_modifier)
{
    RTM_ASSERT(ff_node);
    RTM_ASSERT(ff_node->is_ff());
    CDB_ATOM_OTERM *ff_q = ff_node->get_output_term_by_type(DB_OPORT_REG_OUT);
    CDB_ATOM_ITERM *ff_clk = ff_node->get_input_term_by_type(DB_IPORT_CLK);
    CDB_ATOM_ITERM *ff_d = ff_node->get_input_term_by_type(DB_IPORT_D);
    RTM_ASSERT(ff_q);
    RTM_ASSERT(ff_clk);
    RTM_ASSERT(ff_d);
    CDB_ATOM_OTERM *source_oterm = ff_d->get_source(CDB_TRAVERSE_HIER);
    RTM_ASSERT(source_oterm);

    // The register's fanouts go to the driver of its data input; when they cannot, the register
    // stays as it is and nothing is counted.
    const std::vector<CDB_ATOM_ITERM *> fanouts = ff_q->get_raw_fanouts();
    for (const CDB_ATOM_ITERM *t : fanouts)
        RTM_CHECK_TEXT(t != nullptr, "*iterm_iter");
    if (!reconnect_iterms_to_oterm(fanouts, source_oterm)) {
        rtm_dbg_print("Cannot remove register %s: its fanouts could not be moved to %s",
                      ff_node->get_string_hpath().c_str(), source_oterm->get_string_hpath().c_str());
        return false;
    }
    // No fanout may remain on Q, since its atom is about to be deleted.
    RTM_ASSERT(ff_q->begin_iterm_fanout() == ff_q->end_iterm_fanout());
    // Done while both outputs still exist, so that routes which started at the register's Q now
    // start at the driver. Callers without routing pass null.
    if (routing_modifier)
        routing_modifier->replace_source(ff_q, source_oterm);

    // The id and the term lists are saved before the deletion, because the atom can no longer be
    // asked afterwards. From then on this method uses the old pointers just as keys for finding
    // records.
    const unsigned atom_id = ff_node->get_id();
    const std::vector<CDB_ATOM_ITERM *> inputs = ff_node->iterms();
    const std::vector<CDB_ATOM_OTERM *> outputs = ff_node->oterms();
    if (!m_flow_state->amu()->delete_atoms({ff_node})) {
        rtm_dbg_print("Cannot remove register %s: the atom-modification manager refused to delete it",
                      ff_node->get_string_hpath().c_str());
        return false;
    }
    ++m_num_deleted_atoms;
    // Nothing the write-back keeps may name the deleted register any more: its pending name
    // change and its relations go with it (in every flow).
    m_changed_ff_atoms.erase(ff_node);
    m_created_atoms.erase(ff_node);
    std::erase_if(m_name_suffixes, [&](const RTM_NAME_SUFFIX &n) { return n.atom == ff_node; });
    for (CDB_ATOM_OTERM *o : outputs) {
        m_golden_oterm_names.erase(o);
        for (auto &[key, records] : m_fv_hint_map)
            std::erase_if(records, [&](const RTM_OTERM_MAP_PAIR &p) { return p.golden_oterm == o || p.revised_oterm == o; });
    }
    // The routing database forgets the deleted register's terms: it keys them by address, and a
    // term the write-back makes afterwards (a new register's data or clock input) may reuse one
    // and would take the old register's route as its own.
    if (CDB_RE_ROUTING *routing = m_flow_state->m_chip_db ? m_flow_state->m_chip_db->get_routing() : nullptr) {
        for (const CDB_ATOM_ITERM *t : inputs)
            routing->erase_iterm(t);
        for (const CDB_ATOM_OTERM *o : outputs)
            routing->erase_oterm(o);
    }
    if (TDB_NETLIST *tdb = get_tdb_netlist()) {
        // The per-term routing hops are dropped only outside the early flow, while the timing cell
        // is removed in both.
        if (!m_flow_state->is_in_early_rtm())
            for (const CDB_ATOM_ITERM *t : inputs)
                tdb->get_re_hop_manager().erase_iterm_re_hop(t);
        // Looked up by the saved id, as the atom itself is gone. A register that never got a cell
        // needs no step here.
        if (TDB_NETLIST_CELL *cell = tdb->get_cell_from_atom_id(atom_id))
            tdb->delete_cell(cell);
    }
    return true;
}

// Copies the recorded mapping symbols from one register's inputs to the matching inputs of
// another, leaving out the D input. Inputs are matched by port type and literal index, so the
// destination must have each non-D input that the source has.
void RTM_ATOM_MGR::copy_atom_mappings(const CDB_ATOM_NODE *source_ff, CDB_ATOM_NODE *dest_ff, A2C_INTERFACE *a2c)
{
    RTM_ASSERT(source_ff->is_ff());
    RTM_ASSERT(dest_ff->is_ff());
    for (const CDB_ATOM_ITERM *t : source_ff->iterms()) {
        if (t->get_port_type() == DB_IPORT_D)
            continue;
        CDB_ATOM_ITERM *dest_iterm = dest_ff->get_input_term_by_type(t->get_port_type(), t->get_literal_index());
        RTM_ASSERT(dest_iterm);
        for (ZSYM sym : a2c->get_atom_mapping(t))
            a2c->set_atom_mapping(dest_iterm, sym, false);
    }
}

// Gives the second register routing sinks beside those of the first, for every input including D.
// routing_change is set to true when something was added and is never reset here, so the caller
// must initialise it. Without a routing database only the presence of matching inputs is asserted.
void RTM_ATOM_MGR::copy_routing_sinks(const CDB_ATOM_NODE *source_ff, CDB_ATOM_NODE *dest_ff, bool &routing_change,
                                      CDB_RE_ROUTING *routing)
{
    RTM_ASSERT(source_ff->is_ff());
    RTM_ASSERT(dest_ff->is_ff());
    for (const CDB_ATOM_ITERM *t : source_ff->iterms()) {
        CDB_ATOM_ITERM *dest_iterm = dest_ff->get_input_term_by_type(t->get_port_type(), t->get_literal_index());
        RTM_ASSERT(dest_iterm);
        if (!routing)
            continue;
        const int sink = routing->get_sink_element(t);
        // A negative sink means that the routing database holds no element for this input, so
        // there is nothing to copy.
        if (sink < 0)
            continue;
        routing_change = true;
        // The copy's term hangs below the same routing element as the original's.
        const int parent = routing->get_raw_parent(sink);
        const int leaf = routing->add_element(routing->get_element_type(sink), static_cast<int32_t>(dest_ff->get_id()), parent);
        std::vector<int> list{leaf};
        // The copy gets its own leaf and repeats the rest of the original's list. If the old list
        // is 7, 5, 2 and the new leaf is 9, the copy's list is 9, 5, 2. The old list must not be
        // empty, because its first element is skipped.
        if (const auto old = routing->get_iterm_elements(t))
            list.insert(list.end(), old->begin() + 1, old->end());
        routing->set_iterm_elements(dest_iterm, std::move(list));
    }
}

// Lists the inputs an output really feeds, looking through HIPI registers that lie on the routing
// fabric. If the output drives fabric register A, A drives B and B drives a cell, the cell's input
// is what is listed. Results are appended to out, which is not cleared, and a null output adds
// nothing. The walk relies on such registers not forming a closed ring.
void RTM_ATOM_MGR::collect_fanouts_through_hipi_regs(const CDB_ATOM_OTERM *oterm, std::vector<CDB_ATOM_ITERM *> &out)
{
    for (CDB_ATOM_ITERM *t : flat_fanouts(oterm)) {
        const CDB_ATOM_NODE *atom = t->get_atom();
        // Only the D input leads through a register. Any other input of a HIPI register, such as
        // its clock, is an end point and is listed itself.
        if (CUT_ATOM_UTIL::is_hipi_marked_reg(atom) && t->get_port_type() == DB_IPORT_D) {
            // A register in a LAB's slots ends the walk at its D input. A location of -1 is not a
            // LAB location, so a HIPI register without a location is looked through as well.
            if (is_hipi_lab_gid(atom->get_location_index()))
                out.push_back(t);
            else
                collect_fanouts_through_hipi_regs(atom->get_output_term_by_type(DB_OPORT_REG_OUT), out);
            continue;
        }
        out.push_back(t);
    }
}
