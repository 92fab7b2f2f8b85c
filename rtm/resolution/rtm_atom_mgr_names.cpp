// Atom manager: the final names of registers that changed role, and the verification outputs for
// an outside equivalence checker (its run script and the register-correspondence file).
#include <ostream>
#include <sstream>

#include "host/flow/cmp/cmp_facade.h"
#include "host/device/device/dev_device.h"
#include "host/support/gen/fio_path.h"
#include "host/support/gen/gen_file_io.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "host/support/msg/msg_post.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "host/design/wsc/wsc_name_getter.h"
#include "graphs/rtm_dual_graph.h"
#include "resolution/rtm_atom_mgr_internal.h"

using namespace rtm_atom_mgr_detail;

namespace {

// The device family whose checker settings are named "brevan".
constexpr int k_brevan_family = 28;

const char *k_rule = "----------------------------------------------------------";

} // namespace

// Gives a register a new name built from its present one plus the suffix, then brings the places
// that repeat the name into line: the Q output term, the timing netlist's cell and, with formal
// verification enabled, the record of the old name. The early flow and the later flow build the
// name through different calls, so both uses go through the one lambda.
void RTM_ATOM_MGR::rename_ff_with_suffix(CDB_ATOM_NODE *ff_node, const std::string &suffix)
{
    RTM_ASSERT(ff_node->is_ff());
    HDB_INSTANCE_NAME *old_iname = ff_node->get_instance_name();
    RTM_ASSERT(old_iname);
    const bool early = m_flow_state->is_in_early_rtm();
    auto synthesize = [&](HDB_INSTANCE_NAME *name) {
        return early ? make_synthesized_name(name, suffix.c_str()) : name->create_synthesized_name(suffix, false, true);
    };
    HDB_INSTANCE_NAME *new_iname = synthesize(old_iname);
    ff_node->set_instance_name(new_iname);
    CDB_ATOM_OTERM *ff_q = ff_node->get_output_term_by_type(DB_OPORT_REG_OUT);
    RTM_ASSERT(ff_q);
    HDB_INSTANCE_NAME *q_name = ff_q->get_instance_name();
    // A Q term that shares the register's name object, or has no name, takes the new object, so
    // the two keep sharing one. A Q term with a name of its own gets the suffix on that name
    // instead.
    ff_q->set_instance_name(q_name == old_iname || !q_name ? new_iname : synthesize(q_name));
    TDB_NETLIST *tdb = get_tdb_netlist();
    TDB_NETLIST_CELL *cell = tdb ? tdb->get_cell_from_atom_id(ff_node->get_id()) : nullptr;
    // A timing netlist with a cell for this atom id is a precondition of renaming. The info is
    // filled after set_instance_name, so the path stored in the cell is the new one.
    RTM_ASSERT(cell != nullptr);
    TDB_CELL_INFO info;
    info.m_atom = ff_node;
    info.m_atom_id = ff_node->get_id();
    info.m_iname = ff_node->get_string_hpath();
    cell->set_info(info);
    if (RTM_CFG::RTM_ENABLE_ONESPIN_FV) {
        // The old name is kept under the Q term's address, which is why remove_ff_atom has to
        // erase the entry when it deletes the register.
        m_golden_oterm_names[ff_q] = old_iname;
        FITTER::FFV::EARLY_RTM_FV_HINT_MANAGER *hints = FITTER::FFV::EARLY_RTM_FV_HINT_MANAGER::get_instance();
        if (early && !m_onespin_legacy && hints->m_collecting)
            hints->update_golden_reg_iname(new_iname, old_iname);
    }
}

// Applies the pending suffixes in list order. Each rename starts from the current name and the
// list is not emptied here, so a second call would append the suffixes again. The entries hold
// plain atom pointers; remove_ff_atom drops those of a deleted register before this loop can reach
// them.
void RTM_ATOM_MGR::update_register_names()
{
    for (const RTM_NAME_SUFFIX &s : m_name_suffixes)
        rename_ff_with_suffix(s.atom, s.suffix);
    rtm_dbg_print("Updated %lu register names", static_cast<unsigned long>(m_name_suffixes.size()));
    rtm_dbg_print("Preserved %d names out of %d HIPI registers created", int(m_num_preserved_names),
                  int(m_num_hipi_regs_created));
}

// An output counts as live when its atom is a combinational cell or a register and at least one of
// the atom's inputs has a source. Other atom kinds, and atoms with no connected input, give false;
// write_relations uses this to leave out such pairs.
bool RTM_ATOM_MGR::is_live_oterm(const CDB_ATOM_OTERM *oterm)
{
    RTM_ASSERT(oterm != nullptr);
    const CDB_ATOM_NODE *atom = oterm->get_atom();
    RTM_ASSERT(atom != nullptr);
    if (!atom->is_lcell_comb() && !atom->is_ff())
        return false;
    for (const CDB_ATOM_ITERM *t : atom->iterms())
        if (t->get_source(CDB_TRAVERSE_FLAT))
            return true;
    return false;
}

// Collects the whole Tcl script in memory and writes it in one call at the end. The flow decides
// which two netlists are compared and which register map is sourced; the other steps are common to
// both flows, apart from two configuration switches.
void RTM_ATOM_MGR::write_equivalence_script()
{
    FIO_PATH path(m_verification_dir + "/onespin");
    path.extension("tcl");
    const std::string full = path.fullpath();
    std::ostringstream out;
    rtm_dbg_print("Generating %s", full.c_str());
    const bool early = m_flow_state->is_in_early_rtm();
    // The design's base name is outside text: it is written as one escaped Tcl word.
    const std::string base =
        tcl_escape_word(m_flow_state->m_facade ? m_flow_state->m_facade->get_output_base_name() : std::string());
    const DEV_DEVICE *device = DMGR_UTILITY::get_current_device();
    // With no current device the test is false and the script gets the other settings name.
    const bool brevan = device && device->get_basic_info().get_family_enum() == k_brevan_family;
    out << "set velmora_root $::env(VELMORA_DIR)\n";
    out << "# Blackboxing BLOCK RAM, LUTRAM and DSP models\n";
    out << "add_read_hdl_option -both -verilog_define {FORMAL_VERIFICATION_BLACKBOX_RAM_BLOCK "
           "FORMAL_VERIFICATION_BLACKBOX_DSP FORMAL_VERIFICATION_BLACKBOX_LUTRAM}\n";
    out << "set device \"" << (brevan ? "brevan" : "pelorin7") << "\"\n";
    // ${device} is left for Tcl to expand when the script runs, from the variable set by the line
    // before.
    out << "load_settings ec_fpga_tornix:${device}_zpro_gate\n";
    if (early) {
        out << "read_verilog onespin_vo/" << base << "_golden.vo\n";
        out << "read_verilog -revised onespin_vo/" << base << "_revised.vo\n";
    } else {
        out << "read_verilog simulation/sim/routed/" << base << ".vo\n";
        out << "read_verilog -revised simulation/sim/retimed/" << base << ".vo\n";
    }
    out << "report_resource_usage\n";
    out << "elaborate -both\n";
    out << "report_resource_usage\n";
    out << "set_mode ec\n";
    out << "map -input -output\n";
    out << "report_resource_usage\n";
    // The register map is sourced after the ports are mapped and before the compare, so its
    // commands are in force when the comparison starts.
    out << "source " << (early ? "verification/planned/early_retimed/reg_maps.tcl" : "verification/retimed/reg_maps.tcl")
        << "\n";
    out << "report_resource_usage\n";
    if (RTM_CFG::RTM_ONESPIN_COMPUTE_STATE_RELATIONS)
        out << "compute_state_relations\n"
            << "report_resource_usage\n";
    out << (RTM_CFG::RTM_ONESPIN_COMBINATIONAL_FV ? "compare -combinational\n" : "compare\n");
    out << "report_resource_usage\n\n";
    out << "set curr_stage \"Retime\"\n\n";
    out << "# check if verification passed and collect statistics\n";
    out << "set stage_result [::tornix::velmora::get_result]\n";
    out << "::tornix::velmora::get_statistics stage_stats\n\n";
    // The doubled backslash puts a literal \n into the script, which Tcl turns into a line break
    // when it runs puts.
    out << "puts \"\\n" << k_rule << "\"\n\n";
    out << "if {$stage_result == \"pass\"} {\n";
    out << "\t::tornix::velmora::print_result_string \"pass\" $curr_stage\n";
    out << "\tputs \"" << k_rule << "\"\n";
    out << "\tonespin::message -result \"Retime passed\"\n";
    out << "\t::tornix::velmora::print_statistics stage_stats\n";
    out << "} else {\n";
    out << "\t::tornix::velmora::print_result_string \"fail\" $curr_stage\n";
    out << "\tputs \"" << k_rule << "\"\n";
    out << "\tonespin::message -result \"Retime failed\"\n";
    out << "\t::tornix::velmora::print_statistics stage_stats\n";
    out << "}\n\n";
    out << "puts \"" << k_rule << "\"\n";
    // Written whole or not at all: a failed write leaves the old file and the run goes on.
    const std::string error = gen_write_file(full, out.str());
    if (!error.empty())
        report_fv_file_error(full, error);
}

void RTM_ATOM_MGR::report_fv_file_error(const std::string &full_path, const std::string &error)
{
    rtm_dbg_print("Cannot open file %s", full_path.c_str());
    MSG_E msg;
    msg.fill_args("Cannot write the formal verification file: %1!s!/ERTM_FV_FILE_WRITE", error);
    msg.post();
    // Each failure posts a message, but only the first error text is kept, so later failures do
    // not hide it.
    if (m_fv_file_error.empty())
        m_fv_file_error = error;
}

// Writes the registers whose state corresponds one to one under the same name on both sides. The
// first pass takes the slots of the dual graph and uses their retiming offsets; the second takes
// the netlist's registers that the first did not handle. Registers that moved are left out of
// both.
void RTM_ATOM_MGR::write_reg_mappings()
{
    RTM_ASSERT(m_hint_file != nullptr);
    std::ostream &out = *m_hint_file;
    std::unique_ptr<WSC_NAME_GETTER> name_getter;
    // The name getter serves only the debug line of the first pass; the mapping text does not
    // depend on it.
    if (RTM_CFG::RTM_ENABLE_EDA_NAME_FV) {
        name_getter = std::make_unique<WSC_NAME_GETTER>(m_flow_state->m_facade);
        RTM_ASSERT(name_getter != nullptr);
    }
    ZTL_HASH_SET_LITE<CDB_ATOM_NODE *> handled;
    bool header = false;
    // The block's opening is written with the first entry, so a design without a matching register
    // adds nothing to the file. The same name goes out twice because golden and revised share it
    // here.
    auto write_one = [&](CDB_ATOM_NODE *atom, bool first_pass) {
        CDB_ATOM_OTERM *ff_q = atom->get_output_term_by_type(DB_OPORT_REG_OUT);
        RTM_ASSERT(ff_q != nullptr);
        const std::string name = tcl_escape(verilog_name_of_atom(atom));
        const std::string suffix = fv_oterm_suffix(ff_q, false);
        if (!header) {
            out << "add_mapping \\\n\t-state \\\n\t{ \\\n";
            header = true;
        }
        out << "\t{ \\\n";
        out << "\t \"" << name << suffix << "\" \\\n";
        out << "\t \"" << name << suffix << "\" \\\n";
        out << "\t} \\\n";
        if (first_pass && name_getter)
            rtm_dbg_print("ff_name %s vs. wsc_name %s", name.c_str(), name_getter->get_atom_name(atom).c_str());
    };

    const RTM_HIPI_SLOT_MGR &mgr = *slot_mgr(m_flow_state);
    // Without a dual graph no register is marked as handled, and the second pass then maps every
    // register of the netlist.
    if (const RTM_DUAL_GRAPH *graph = m_flow_state->dual_graph()) {
        for (uint32_t id = 0; id < graph->get_num_edges(); ++id) {
            const RDG_EDGE &edge = graph->get_edge(static_cast<RDG_EDGE_ID>(id));
            const RTM_HIPI_SLOT slot = mgr.get_slot_from_slot_id(static_cast<int>(edge.get_hipi_slot_id()));
            // These registers are not added to the handled set here, so the second pass can still
            // write them.
            if (slot.get_type() == RTM_NODE_TYPE_FF && slot.is_ce_loop_or_qfbk_ff())
                continue;
            // The offset entry must exist because get_offset_info is read below. A register slot
            // without one is left to the second pass.
            const bool qualifies =
                m_flow_state->offset_map_exists(slot.get_id()) &&
                (slot.get_type() == RTM_NODE_TYPE_FF || (slot.get_type() == RTM_NODE_TYPE_RE && slot.is_hipi_pre_placed()));
            if (!qualifies)
                continue;
            // Only register slots and pre-placed routing registers hold an atom; the slots of
            // empty routing elements and input terms have none and are passed over above.
            CDB_ATOM_NODE *atom = slot.get_atom_node(mgr);
            RTM_ASSERT(atom != nullptr);
            // Marked before the offsets are tested, on purpose for the second pass: a register
            // with m_src_r = 1 and m_dst_r = 0 is not written here, and without the mark the pass
            // below would map it as unmoved.
            handled.insert(atom);
            const RTM_OFFSET_ENTRY &offset = m_flow_state->get_offset_info(slot.get_id());
            if (offset.m_src_r == 0 && offset.m_dst_r == 0)
                write_one(atom, true);
        }
    }
    for (CDB_ATOM_NODE *atom : m_atom_netlist->nodes(CDB_TRAVERSE_HIER))
        if (atom->is_ff() && !handled.contains(atom))
            write_one(atom, false);
    if (header)
        out << "\t} \\\n\n";
}

// The map's key is the retime value r under which create_ff_for_convert_entry filed each pair of
// outputs, so each value gets its own add_relations command.
void RTM_ATOM_MGR::write_all_relations()
{
    RTM_ASSERT(m_hint_file != nullptr);
    for (const auto &[r, records] : m_fv_hint_map)
        write_relations(records, r);
}

// Writes one command for the pairs of a single retime value. Nothing is written until a pair with
// two live outputs turns up, so a group without one leaves the file as it was.
void RTM_ATOM_MGR::write_relations(const std::vector<RTM_OTERM_MAP_PAIR> &records, int r)
{
    RTM_ASSERT(m_hint_file != nullptr);
    std::ostream &out = *m_hint_file;
    if (records.empty())
        return;
    // The two counts start at 1 and differ by r: r = 2 gives g = 3, v = 1 and names such as
    // rel_3_1_0; r = -2 gives g = 1, v = 3; r = 0 gives 1 and 1. Widening to 64 bits before the
    // arithmetic keeps the extreme int values from overflowing.
    const int64_t g = r >= 0 ? int64_t(r) + 1 : 1;
    const int64_t v = r >= 0 ? 1 : 1 - int64_t(r);
    const std::string prefix = "rel_" + std::to_string(g) + "_" + std::to_string(v) + "_";
    // Counts the pairs written, not the pairs seen, so the relation names run without gaps and
    // zero still means that the command has not been opened.
    int k = 0;
    for (const RTM_OTERM_MAP_PAIR &record : records) {
        if (!is_live_oterm(record.golden_oterm) || !is_live_oterm(record.revised_oterm))
            continue;
        if (k == 0) {
            out << "# Adding relations for retime value r = " << r << "\n";
            out << "add_relations \\\n";
            out << "\t-internal -skip_on_error\\\n";
            out << "\t[list \\\n";
        }
        out << "\t[list \\\n";
        out << "\t[list name " << prefix << k << " ] \\\n";
        out << "\t[list golden [list \"" << tcl_escape(verilog_name_of_oterm(record.golden_oterm, false))
            << fv_oterm_suffix(record.golden_oterm, false) << "\"]] \\\n";
        out << "\t[list revised [list \"" << tcl_escape(verilog_name_of_oterm(record.revised_oterm, true))
            << fv_oterm_suffix(record.revised_oterm, record.short_q_suffix) << "\"]] \\\n";
        out << "\t] \\\n";
        ++k;
    }
    if (k == 0)
        return;
    out << "\t] \\\n";
    out << "\t-retime_golden [list " << g << "] \\\n";
    out << "\t-retime_revised [list " << v << "] \\\n";
    out << "\t-table [list {0 0} {1 1}]\n";
}
