// Atom manager: construction, the conversion store, the small queries and the write-back driver.
#include "resolution/rtm_atom_mgr.h"

#include <algorithm>
#include <memory>
#include <sstream>

#include "host/design/cdb/cdb_cga_interface.h"
#include "host/design/cdb/cdb_db_entries.h"
#include "host/design/cdb/cdb_re_routing.h"
#include "host/support/cfg/cfg.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/support/gen/fio_path.h"
#include "host/support/gen/gen_file_io.h"
#include "host/support/gen/gen_profiler.h"
#include "host/timing/tdb/tdb_manager.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "host/design/zhd/zhd.h"
#include "config/rtm_zsf.h"
#include "graphs/rtm_dual_graph.h"
#include "netlist/rtm_atom_netlist_dump.h"
#include "resolution/rtm_atom_mgr_internal.h"
#include "solver/rtm_retiming_solution.h"
#include "host/design/hdb/hdb_option_constants.h"

using namespace rtm_atom_mgr_detail;

namespace {

// A hash set has no dependable iteration order. Sorting by atom id makes the callers visit the
// atoms in an order that depends only on the ids, not on hashing or insertion.
std::vector<CDB_ATOM_NODE *> sorted_by_id(const ZTL_HASH_SET_LITE<CDB_ATOM_NODE *> &set)
{
    std::vector<CDB_ATOM_NODE *> out(set.begin(), set.end());
    std::sort(out.begin(), out.end(), [](const CDB_ATOM_NODE *a, const CDB_ATOM_NODE *b) { return a->get_id() < b->get_id(); });
    return out;
}

} // namespace

// The flow state must already hold its atom netlist and know whether the run is early, because
// both are read here once and not refreshed later.
RTM_ATOM_MGR::RTM_ATOM_MGR(RTM_FLOW_STATE *flow_state) : m_flow_state(flow_state)
{
    RTM_ASSERT(m_flow_state != nullptr);
    m_hint_file = nullptr;
    m_cga_interface = cga_current_interface();
    m_onespin_legacy = cfg_is_on("rtm_early_retime_onespin_legacy", false);
    m_atom_netlist = m_flow_state->m_atom_netlist;
    m_early_at_construction = m_flow_state->is_in_early_rtm();
    // The verification files go under the output directory, one level for the kind of run.
    m_verification_dir = gen_get_project_output_directory();
    // The separator is added only to a non-empty directory that lacks one. In a normal run "out"
    // and "out/" both give "out/verification/retimed", while an empty directory gives the relative
    // "verification/retimed" and not a path from the root.
    if (!m_verification_dir.empty() && m_verification_dir.back() != '/')
        m_verification_dir += '/';
    m_verification_dir += m_flow_state->is_in_early_rtm() ? "verification/planned/early_retimed" : "verification/retimed";
}

// The counters survive clear(), so the totals printed here cover the whole life of the manager and
// not just its last resolution.
RTM_ATOM_MGR::~RTM_ATOM_MGR()
{
    if (m_early_at_construction)
        rtm_dbg_print("Closing down RTM_ATOM_MGR: Created %d FF, %d LUTs, %d unknown.  Deleted/Bypassed %d atoms.",
                      int(m_num_created_ffs), int(m_num_created_luts), int(m_num_created_unknown),
                      int(m_num_deleted_atoms));
}

// The slot manager's netlist wins when there is one. Without a slot manager, or when its view has
// no timing netlist, the global timing manager's netlist is used. A slot manager that exists must
// already have its RNL netlist, which is dereferenced unchecked.
TDB_NETLIST *RTM_ATOM_MGR::get_tdb_netlist() const
{
    if (const RTM_HIPI_SLOT_MGR *mgr = m_flow_state->hipi_slot_mgr())
        if (TDB_NETLIST *nl = mgr->get_rnl_netlist()->get_tdb_netlist())
            return nl;
    return TDB_MANAGER::get()->get_tdb_netlist();
}

// ---------------------------------------------------------------- the conversion store

void RTM_ATOM_MGR::add_convert_info(const RTM_HIPI_SLOT &slot, const HIPI_CONVERT_ENTRY &entry)
{
    // The store is keyed by the slot id as an unsigned number. Every lookup in the store has to
    // cast the same way to find the entry again.
    const uint32_t id = static_cast<uint32_t>(slot.get_id());
    auto it = m_slot_to_convert_info_vec_hash.find(id);
    if (it == m_slot_to_convert_info_vec_hash.end()) {
        m_slot_to_convert_info_vec_hash.insert(id, HIPI_CONVERT_ENTRY_VEC{entry});
        if (extra_verbose())
            rtm_dbg_print("Create info_vec and add info to info_vec");
        return;
    }
    it->second.push_back(entry);
    if (extra_verbose())
        rtm_dbg_print("Add info to info_vec");
    // These modes return before the dual graph is touched, so they can add several entries to a
    // slot without having a graph at all.
    if (RTM_CFG::RTM_ATOM_DEBUG_ENABLE_CHECKPOINTS || m_flow_state->is_in_early_rtm() ||
        RTM_CFG::RTM_BASE_NUM_REG_PER_NODE > 1)
        return;
    const RTM_DUAL_GRAPH *graph = m_flow_state->dual_graph();
    RTM_ASSERT(graph != nullptr);
    const RDG_EDGE_ID edge_id = graph->get_rdg_edge_id_of_slot_id(slot.get_id());
    RTM_CHECK_TEXT(graph->is_valid_edge_id(edge_id), "is_valid_edge_id(edge_id)");
    // The new entry is already counted here. With a capacity of 1, the second entry makes the size
    // 2 and raises the error; with a capacity of 2 it passes and the third one fails.
    if (static_cast<int>(it->second.size()) > graph->get_edge(edge_id).get_reg_capacity())
        RTM_INTERNAL_ERROR("Too many registers in this slot");
}

// The entry stays in the store with its other fields untouched and only its register flag drops.
// The slot therefore still has a recorded conversion, unlike a slot that was never added.
void RTM_ATOM_MGR::set_slot_non_reg(const RTM_HIPI_SLOT &slot)
{
    auto iter = m_slot_to_convert_info_vec_hash.find(static_cast<uint32_t>(slot.get_id()));
    RTM_ASSERT(iter != m_slot_to_convert_info_vec_hash.end());
    // With several entries it would be unclear which register is meant, so exactly one is
    // required.
    RTM_ASSERT(iter->second.size() == 1);
    iter->second[0].set_is_reg(false);
}

// This never creates an entry: the slot must have gone through add_convert_info first and hold
// exactly one. The new entry may be a register or not, whatever the old one was.
void RTM_ATOM_MGR::replace_convert_info(const RTM_HIPI_SLOT &slot, const HIPI_CONVERT_ENTRY &entry)
{
    auto iter = m_slot_to_convert_info_vec_hash.find(static_cast<uint32_t>(slot.get_id()));
    RTM_ASSERT(iter != m_slot_to_convert_info_vec_hash.end());
    HIPI_CONVERT_ENTRY_VEC &convert_info_vec = iter->second;
    RTM_ASSERT(convert_info_vec.size() == 1);
    convert_info_vec[0] = entry;
}

void RTM_ATOM_MGR::replace_reg_convert_info(const RTM_HIPI_SLOT &slot, const HIPI_CONVERT_ENTRY &entry)
{
    auto iter = m_slot_to_convert_info_vec_hash.find(static_cast<uint32_t>(slot.get_id()));
    RTM_ASSERT(iter != m_slot_to_convert_info_vec_hash.end());
    HIPI_CONVERT_ENTRY_VEC &convert_info_vec = iter->second;
    RTM_ASSERT(convert_info_vec.size() == 1);
    // Only the entry being replaced is checked; the new one is stored as given.
    RTM_ASSERT(convert_info_vec[0].get_is_reg());
    convert_info_vec[0] = entry;
}

// The collections of atoms and names hold plain pointers, so clearing them forgets the objects
// without deleting them. The verification directory and the last file error also stay; the error
// is reset at the start of the next write-back.
void RTM_ATOM_MGR::clear()
{
    m_slot_to_convert_info_vec_hash.clear();
    m_routing_gid_to_slot_hash.clear();
    m_lab_gid_to_slot_hash.clear();
    m_new_name_by_old_name.clear();
    m_ff_slots.clear();
    m_free_ff_slots.clear();
    m_ff_ce_loops.clear();
    m_ff_qfbks.clear();
    m_iterm_slots.clear();
    m_fv_hint_map.clear();
    m_name_suffixes.clear();
    m_changed_ff_atoms.clear();
    m_created_atoms.clear();
    m_golden_oterm_names.clear();
}

// ---------------------------------------------------------------- queries

std::vector<CDB_ATOM_NODE *> RTM_ATOM_MGR::get_changed_ff_atoms_sorted() const { return sorted_by_id(m_changed_ff_atoms); }

std::vector<CDB_ATOM_NODE *> RTM_ATOM_MGR::get_created_atoms_sorted() const { return sorted_by_id(m_created_atoms); }

bool RTM_ATOM_MGR::rtm_atom_has_add_pipelining(const CDB_ATOM_NODE *atom) const
{
    if (!atom || !atom->is_modifiable() || !atom->get_parent_netlist()->is_modifiable())
        return false;
    // Both the switch and the settings object are tested before the lookup, so a run without
    // settings reports no add-pipelining instead of dereferencing null.
    if (!RTM_CFG::RTM_SUPPORT_ADD_PIPELINING || !m_flow_state->m_zsf)
        return false;
    // An assignment that is present but zero or negative counts as none.
    int32_t value = 0;
    return m_flow_state->m_zsf->get_instance_int_option(atom->get_instance_name(), ACF_ADD_PIPELINING, value) &&
           value > 0;
}

// When the name is unknown, *out is left as it was, so callers must test the result before using
// it.
bool RTM_ATOM_MGR::get_new_instance_name(std::string name, HDB_INSTANCE_NAME **out) const
{
    auto it = m_new_name_by_old_name.find(name);
    if (it == m_new_name_by_old_name.end())
        return false;
    *out = it->second;
    return true;
}

bool rtm_add_pipelining_set_remaining_depth(RTM_ADD_PIPELINING_GROUP_MAP &groups, const std::string &group_name,
                                            CDB_ATOM_NODE *atom, int32_t ignored)
{
    auto g = groups.find(group_name);
    if (g == groups.end())
        return false;
    auto r = g->second.m_registers.find(atom);
    if (r == g->second.m_registers.end())
        return false;
    // The depth is recomputed from the group's value and not from the previous remainder: a value
    // of 5 with 2 ignored stores 3, and repeating the call stores 3 again. Both lookups come
    // first, so a false result leaves the record unchanged.
    r->second = g->second.m_value - ignored;
    return true;
}

bool rtm_is_routing_element_register(const CDB_ATOM_NODE *atom)
{
    return CUT_ATOM_UTIL::is_hipi_marked_reg_with_place_check(atom, true) ||
           (atom != nullptr && atom->is_ff() && atom->is_at_routing_gid());
}

// Works in two passes: it gathers the ids of all atoms in the top partition's hierarchy, then
// checks each live timing node against them. Without a design, top partition or netlist the set
// stays empty, and every live node that has a cell id is detached.
void clear_dangling_cell_id_references(TDB_NETLIST *tdb_netlist)
{
    GEN_PROFILER profiler("RTM", "clear_dangling_cell_id_references");
    RTM_ASSERT(tdb_netlist != nullptr);
    ZTL_HASH_SET_LITE<uint32_t> atom_ids;
    const ZHD_DESIGN *design = ZHD_ROOT::get()->get_design();
    const ZHD_PARTITION *top = design ? design->get_top_partition() : nullptr;
    if (const CDB_ATOM_NETLIST *netlist = top ? top->get_netlist() : nullptr)
        for (CDB_ATOM_NODE *atom : netlist->nodes(CDB_TRAVERSE_HIER))
            atom_ids.insert(atom->get_id());
    size_t count = 0;
    for (int id = 0; id < tdb_netlist->get_node_count(); ++id) {
        TDB_NODE *node = tdb_netlist->get_live_node(id);
        if (!node || node->get_cell_id() == TDB_ILLEGAL_ID)
            continue;
        // The sign is tested before the cast, since -5 would otherwise become 4294967291 and be
        // looked up as if it were an atom id. A negative id other than the illegal one goes on to
        // be detached.
        if (node->get_cell_id() >= 0 && atom_ids.contains(static_cast<uint32_t>(node->get_cell_id())))
            continue;
        // The node names an atom that is gone: it no longer refers to it in any way.
        tdb_netlist->detach_node_from_atom(node);
        ++count;
    }
    rtm_dbg_print("Updated cell ids for %lu nodes", static_cast<unsigned long>(count));
}

// ---------------------------------------------------------------- the write-back driver

void RTM_ATOM_MGR::apply_changes_to_atom_netlist(NVD_RTM_DATABASE **nvd_db)
{
    GEN_PROFILER profiler("RTM", "apply_changes_to_atom_netlist");
    const bool early = m_flow_state->is_in_early_rtm();

    if (RTM_CFG::RTM_TEST_MAKE_ALL_HIPI_REG) {
        // The test mode throws away what resolution stored, so it has to run before the slots are
        // classified.
        m_slot_to_convert_info_vec_hash.clear();
        make_all_hipi_registers();
        make_all_non_hipi_bypassed();
    }
    classify_convert_slots();
    // A run that moved registers leaves conversions for them; none would write the netlist as it
    // was while the run reports its moves.
    if (m_slot_to_convert_info_vec_hash.empty()) {
        // An empty store does not end the write-back. The message differs with the solution, but
        // the later steps still run and the verification files are still written.
        const RTM_RETIMING_SOLUTION *solution = m_flow_state->cumulative_solution();
        if (solution && !solution->is_zero())
            RTM_INTERNAL_WARNING("No register conversions to write back, but the retiming solution moves %d registers",
                                 solution->sum_abs());
        else
            rtm_dbg_print("No register conversions to write back");
    }

    // The register map is collected in memory and written once the write-back is done, so that a
    // run stopped half way leaves no half-written map (and a failed write the old file).
    std::ostringstream hint_stream;
    std::string hint_path;
    // Only the first error is kept, so one left from an earlier call would hide the errors of this
    // one.
    m_fv_file_error.clear();
    if (RTM_CFG::RTM_ENABLE_ONESPIN_FV) {
        rtm_make_directory_path(m_verification_dir);
        rtm_dbg_print("Creating directory %s", m_verification_dir.c_str());
        // Normal runs and legacy early runs get the script. An early run without the legacy option
        // skips it and hands its hints to the hint manager at the end instead.
        if (!early || m_onespin_legacy)
            write_equivalence_script();
        FIO_PATH path(m_verification_dir + "/reg_maps");
        path.extension("tcl");
        hint_path = path.fullpath();
        rtm_dbg_print("Dumping reg mappings to %s", hint_path.c_str());
        // The member points at a local stream from here on, so it must be set back to null before
        // this function returns. The mappings are written now, before the handlers below start to
        // edit the netlist.
        m_hint_file = &hint_stream;
        write_reg_mappings();
    }

    CDB_RE_ROUTING *routing = m_flow_state->m_chip_db ? m_flow_state->m_chip_db->get_routing() : nullptr;
    // One modifier spans all the routing edits of a normal run. The routing is null when there is
    // no chip database, and the modifier is still built.
    auto routing_modifier = std::make_unique<CDB_RE_ROUTING_MODIFIER>(routing, "retimer_apply_changes_to_atom_netlist");

    // The early handler covers the routing elements alone and takes no routing modifier; a normal
    // run treats routing and LAB elements in two steps that share it.
    if (early) {
        handle_res_for_early_rtm(nvd_db);
    } else {
        handle_routing_res(nvd_db, routing_modifier.get());
        handle_lab_hipis(nvd_db, routing_modifier.get());
    }
    iterm_to_ff_promotion(nvd_db);
    if (early)
        rtm_dbg_print("Added %d hipis inside carry chain adder", int(m_num_carry_chain_hipis));
    handle_ffs(nvd_db, routing_modifier.get());
    handle_free_ffs(nvd_db, routing_modifier.get());
    // This has to follow the last handler that can remove atoms, because a node is recognised as
    // dangling only once its atom has left the netlist.
    if (!early)
        clear_dangling_cell_id_references(get_tdb_netlist());
    // Renaming waits until the handlers are done, and comes before the relations and the netlist
    // dump, so both are produced after the names have changed.
    if (RTM_CFG::RTM_ENABLE_NAME_PRESERVING)
        update_register_names();
    if (RTM_CFG::RTM_SUPPORT_CMP_GENERATED_FLAG) {
        for (CDB_ATOM_NODE *atom : get_changed_ff_atoms_sorted())
            CUT_ATOM_UTIL::set_atom_with_cmp_generated_flag(atom);
        for (CDB_ATOM_NODE *atom : get_created_atoms_sorted())
            CUT_ATOM_UTIL::set_atom_with_cmp_generated_flag(atom);
    }
    // The relations go out while the member still points at the collecting stream, and so before
    // it is set to null below.
    if (RTM_CFG::RTM_ENABLE_ONESPIN_FV)
        write_all_relations();
    if (RTM_CFG::RTM_DUMP_ATOM_NETLISTS || RTM_CFG::RTM_DUMP_GRAPHS)
        rtm_dump_current_atom_netlist(m_flow_state->m_facade, ".post_rtm_atom_netlist");
    if (RTM_CFG::RTM_ENABLE_ONESPIN_FV) {
        m_hint_file = nullptr;
        // A failed write does not stop the run here. It is reported and remembered, and the caller
        // learns of it through get_fv_file_error.
        const std::string error = gen_write_file(hint_path, hint_stream.str());
        if (!error.empty())
            report_fv_file_error(hint_path, error);
        if (early && !m_onespin_legacy) {
            FITTER::FFV::PLAN_EARLY_RETIME_STAGE::get_instance()->set_num_cumulative_regs_moved(
                RTM_FLOW_STATE::s_num_cumulative_regs_moved);
            FITTER::FFV::EARLY_RTM_FV_HINT_MANAGER *hints = FITTER::FFV::EARLY_RTM_FV_HINT_MANAGER::get_instance();
            // The hints are passed on only when the manager is collecting, and only now that all
            // the handlers and the renaming have run.
            if (hints->m_collecting)
                hints->post_early_rtm_collect_hints(m_fv_hint_map);
        }
    }
    // The handlers were lent raw pointers to the modifier, so none of them may keep one beyond
    // this point.
    routing_modifier.reset();
}
