// Atom manager: the make-all test modes with their modification file "rtm_mod_file", and the
// classification of the conversion store's slots into the lists and maps the write-back steps
// walk.
#include <fstream>

#include "host/support/gen/fio_path.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "device/rtm_clock_map.h"
#include "device/rtm_dygr.h"
#include "netlist/rtm_misc.h"
#include "resolution/rtm_atom_mgr_internal.h"

using namespace rtm_atom_mgr_detail;

namespace {

// The fields of a line split at every single blank or tab (empty fields included).
std::vector<std::string> split_fields(const std::string &line)
{
    // Starting with one empty field means the result is never empty, and a line with n separators
    // gives n + 1 fields. "hipi  x" with two blanks splits into "hipi", "" and "x".
    std::vector<std::string> fields(1);
    for (char c : line) {
        if (c == ' ' || c == '\t')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

} // namespace

// The result holds the second fields of the lines whose command fits the mode: "bypass" when
// bypass_mode is set, "hipi" otherwise. A missing file, an empty one and one with lines just for
// the other mode all give the empty set, which both callers take as "no restriction" and not as
// "no location".
std::set<std::string> RTM_ATOM_MGR::read_rtm_mod_file(bool bypass_mode) const
{
    std::set<std::string> names;
    // The file is looked for in the output directory, where the run writes its other files.
    std::string dir = gen_get_project_output_directory();
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    const std::string file_name = dir + "rtm_mod_file";
    std::ifstream in(file_name);
    if (!in.good()) {
        rtm_dbg_print("No make_all_hipi_reg_set file: %s", file_name.c_str());
        return names;
    }
    std::string line;
    while (std::getline(in, line)) {
        // getline leaves the carriage return of a CRLF line in place. It has to go before the
        // split, or it would stay part of the name and no lookup would match.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A comment needs its "#" in the first column. With a blank in front, the line goes on to
        // the field check like any other.
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> fields = split_fields(line);
        // The count is strict because empty fields are kept: a blank after the name ("hipi x ")
        // gives three fields, and the line is dropped with a message. A name that contains a blank
        // cannot be given in this file for the same reason.
        if (fields.size() != 2) {
            rtm_dbg_print("Didn't find two fields in line '%s'", line.c_str());
            continue;
        }
        if (fields[0] == "bypass") {
            if (bypass_mode) {
                rtm_dbg_print("Found bypass for '%s'", fields[1].c_str());
                names.insert(fields[1]);
            }
        } else if (fields[0] == "hipi") {
            if (!bypass_mode) {
                rtm_dbg_print("Found hipi for '%s'", fields[1].c_str());
                names.insert(fields[1]);
            }
        } else {
            rtm_dbg_print("Unrecognized command '%s'", fields[0].c_str());
        }
    }
    return names;
}

// Works in two passes over the netlist view: the first finds a clock to borrow, the second stores
// one dummy register entry per keeper site. It edits no atoms itself; the entries take effect when
// the store is classified and the write-back steps walk it.
void RTM_ATOM_MGR::make_all_hipi_registers()
{
    rtm_dbg_print("Making all HIPI locations registers");
    const std::set<std::string> names = read_rtm_mod_file(false);
    const bool restrict = !names.empty();
    const RTM_HIPI_SLOT_MGR &mgr = *slot_mgr(m_flow_state);
    const RTM_RNL_NETLIST &view = *mgr.get_rnl_netlist();
    const RTM_DYGR *dygr = m_flow_state->m_dygr.get();
    const HIPI::UTIL *hipi_util = dygr ? dygr->get_hipi_util() : nullptr;

    // The clock of the new registers: the one of the last LAB register (by node id) with a clock
    // input term.
    const CDB_ATOM_ITERM *clk_iterm = nullptr;
    RNL_NODE clk_rnl_node;
    for (int id = 0; id < view.get_node_count(); ++id) {
        RNL_NODE node = view.get_node(id);
        if (node.is_null() || !node.is_reg() || !mgr.is_node_keeper_site(node))
            continue;
        const RTM_HIPI_SLOT slot = RTM_HIPI_SLOT::make_keeper_slot(node, mgr);
        if (slot.get_type() != RTM_NODE_TYPE_FF)
            continue;
        const CDB_ATOM_NODE *atom = atom_of_rnl_node(node, view);
        if (!atom || !rtm_atom_is_lab_ff(atom))
            continue;
        RNL_EDGE clk_edge = rtm_get_keeper_clock_edge_rnl(node, view, hipi_util);
        RTM_CHECK_TEXT(!clk_edge.is_null(), "clk_edge != nullptr");
        clk_iterm = view.get_src_iterm(clk_edge);
        if (!clk_iterm)
            continue;
        RNL_NODE clk_node = view.get_src_node(clk_edge);
        RTM_CHECK_TEXT(!clk_node.is_null(), "clk_node != nullptr");
        // The clock edge leads to a clock node, and the source of that node's first fan-in edge is
        // what gets recorded. The new entries therefore carry the node one step further upstream,
        // while clk_iterm comes from the register's own clock edge.
        RNL_EDGE_ITERATOR first = view.begin_fanin(clk_node, RTM_FANIN_KIND_ALL);
        RTM_CHECK_TEXT(first != RNL_EDGE_ITERATOR(), "clk_node->begin_fanin(rnl_netlist) != clk_node->end_fanin()");
        RNL_EDGE clk_input_edge = *first;
        RTM_CHECK_TEXT(!clk_input_edge.is_null(), "clk_input_edge != nullptr");
        clk_rnl_node = view.get_src_node(clk_input_edge);
        RTM_CHECK_TEXT(!clk_rnl_node.is_null(), "clk_rnl_node != nullptr");
    }
    // A design without a clocked LAB register left (none, or every one moved into routing registers)
    // gives the new registers no clock to take: no routing element becomes a register.
    if (clk_iterm == nullptr || clk_rnl_node.is_null()) {
        rtm_dbg_print("No LAB register with a clock input: no HIPI location made a register");
        return;
    }

    for (int id = 0; id < view.get_node_count(); ++id) {
        RNL_NODE node = view.get_node(id);
        if (node.is_null())
            continue;
        const DEV_GLOBAL_ID gid = mgr.get_node_gid(node);
        // Routing elements are addressed by their device id, so a node without one cannot get an
        // entry, and neither can a node that is not a keeper site.
        if (gid == DEV_ILLEGAL_GLOBAL_ID || !mgr.is_node_keeper_site(node))
            continue;
        const std::string name = mgr.get_gid_name(gid);
        // The names in the file must equal the text get_gid_name gives for the element. The bypass
        // mode compares atom paths instead, so the two kinds of lines are not interchangeable.
        if (restrict) {
            if (!names.count(name)) {
                if (verbose())
                    rtm_dbg_print("Skipping hipi for %s [%u] since not in file", name.c_str(), gid);
                continue;
            }
            if (verbose())
                rtm_dbg_print("Found hipi entry in file for %s [%u]", name.c_str(), gid);
        }
        HIPI_CONVERT_ENTRY entry;
        // The entry stands for a register that comes from no existing slot, hence the invalid slot
        // id. The key in the store is still the real slot of the keeper, computed below.
        entry.slot_id = RTM_HIPI_SLOT::INVALID_SLOT_ID;
        entry.slot_type = RTM_NODE_TYPE_RE;
        entry.clock_source = view.get_tdb_node(clk_rnl_node);
        entry.clock_iterm = const_cast<CDB_ATOM_ITERM *>(clk_iterm);
        entry.flags = HIPI_CONVERT_ENTRY::FLAG_IS_REG | HIPI_CONVERT_ENTRY::FLAG_IS_FF | HIPI_CONVERT_ENTRY::FLAG_DONT_CARE;
        // The id is turned back into a node before the slot is made, so that the slot belongs to
        // the node the manager has on record for this id, and the check confirms that this one is
        // a keeper site as well.
        RNL_NODE keeper = mgr.get_node_of_gid(gid);
        RTM_CHECK_TEXT(!keeper.is_null() && mgr.is_node_keeper_site(keeper), "is_node_keeper_site(keeper)");
        const RTM_HIPI_SLOT slot = RTM_HIPI_SLOT::make_keeper_slot(keeper, mgr);
        if (m_slot_to_convert_info_vec_hash.insert(static_cast<uint32_t>(slot.get_id()), HIPI_CONVERT_ENTRY_VEC{entry}).second &&
            verbose())
            rtm_dbg_print("Added dummy atom entry for gid %s [%u]", name.c_str(), gid);
    }
}

// The counterpart for flip-flops in LABs: it walks the atoms of the netlist, not the retiming
// view, and stores one non-register entry for each that is selected. The flip-flops stay as they
// are until handle_ffs finds these entries.
void RTM_ATOM_MGR::make_all_non_hipi_bypassed()
{
    rtm_dbg_print("Making all Non-HIPI locations bypassed");
    const std::set<std::string> names = read_rtm_mod_file(true);
    const bool restrict = !names.empty();
    const RTM_HIPI_SLOT_MGR &mgr = *slot_mgr(m_flow_state);
    for (CDB_ATOM_NODE *atom : m_atom_netlist->nodes(CDB_TRAVERSE_HIER)) {
        if (!rtm_atom_is_lab_ff(atom))
            continue;
        const std::string path = atom->get_string_hpath();
        if (restrict) {
            if (!names.count(path)) {
                if (verbose())
                    rtm_dbg_print("Skipping making bypass for %s since not in file", path.c_str());
                continue;
            }
            if (verbose())
                rtm_dbg_print("Found bypass entry in file for %s", path.c_str());
        }
        const RTM_HIPI_SLOT slot = mgr.get_ff_atom_slot(atom);
        // The slot manager can give an atom a slot of another type. Such an atom is reported and
        // left out, since the entry below is meant for the flip-flop branch of the classification.
        if (slot.get_type() != RTM_NODE_TYPE_FF) {
            rtm_dbg_print("FF atom %s is not RTM_HIPI_SLOT FF type", path.c_str());
            continue;
        }
        HIPI_CONVERT_ENTRY entry(slot, true);
        // A single entry with is_reg off is the form handle_ffs reads as "bypass this flip-flop".
        // With is_reg on, the same entry would mean that the register stays.
        entry.set_is_reg(false);
        entry.set_is_ff(false);
        entry.set_dont_care(true);
        if (m_slot_to_convert_info_vec_hash.insert(static_cast<uint32_t>(slot.get_id()), HIPI_CONVERT_ENTRY_VEC{entry}).second &&
            verbose())
            rtm_dbg_print("Marking FF %s bypassed", path.c_str());
    }
}

// Rebuilds all lists and maps from the conversion store as it stands, so it has to run after the
// store is filled and before steps such as handle_ffs and handle_free_ffs, which take their work
// from these lists.
void RTM_ATOM_MGR::classify_convert_slots()
{
    // Everything is emptied first so that the method can run again. Ids left from an earlier run
    // would trip the duplicate checks below, and slots left in the vectors would be handled twice.
    m_routing_gid_to_slot_hash.clear();
    m_lab_gid_to_slot_hash.clear();
    m_iterm_slots.clear();
    m_ff_slots.clear();
    m_free_ff_slots.clear();
    m_ff_ce_loops.clear();
    m_ff_qfbks.clear();
    const RTM_HIPI_SLOT_MGR &mgr = *slot_mgr(m_flow_state);
    for (const auto &[slot_id, entries] : m_slot_to_convert_info_vec_hash) {
        const RTM_HIPI_SLOT slot = mgr.get_slot_from_slot_id(static_cast<int>(slot_id));
        switch (slot.get_type()) {
        case RTM_NODE_TYPE_FF: {
            RTM_ASSERT(slot.is_rtm_invariant_oterm());
            const RTM_INVARIANT_OTERM &oterm = slot.get_rtm_invariant_oterm();
            // Clock-enable loops and Q feedbacks are companions of a flip-flop's main slot. They
            // are kept as atoms and not as slot ids, because handle_ffs starts from the main
            // slot's atom and asks whether it has such a companion.
            if (oterm.is_ce_loop() || oterm.is_qfbk()) {
                CDB_ATOM_NODE *atom = slot.get_atom_node(mgr);
                RTM_ASSERT(atom != nullptr);
                (oterm.is_ce_loop() ? m_ff_ce_loops : m_ff_qfbks).insert(atom);
            } else {
                m_ff_slots.push_back(static_cast<int32_t>(slot_id));
            }
            break;
        }
        case RTM_NODE_TYPE_ITERM:
            m_iterm_slots.push_back(static_cast<int32_t>(slot_id));
            break;
        case RTM_NODE_TYPE_RE: {
            RTM_ASSERT(slot.is_dev_global_id());
            const DEV_GLOBAL_ID re_gid = slot.get_gid();
            RTM_ASSERT(re_gid != DEV_ILLEGAL_GLOBAL_ID);
            // One bit of the id tells routing elements from LAB locations, and each kind has its
            // own map from id to slot. An id may belong to one slot at most; a second one would
            // hide the first from lookups by id, so it stops the run.
            if (re_gid & CDB_ROUTING_GID_BIT) {
                RTM_CHECK_TEXT(!m_routing_gid_to_slot_hash.contains(re_gid), "!m_routing_gid_to_slot_hash.exists(re_gid)");
                m_routing_gid_to_slot_hash.insert(re_gid, static_cast<int32_t>(slot_id));
            } else {
                RTM_CHECK_TEXT(!m_lab_gid_to_slot_hash.contains(re_gid), "!m_lab_gid_to_slot_hash.exists(re_gid)");
                m_lab_gid_to_slot_hash.insert(re_gid, static_cast<int32_t>(slot_id));
            }
            break;
        }
        // Buried slots are a valid type but go into no list, so the steps that walk the lists do
        // not see them. The empty case keeps them out of the error below.
        case RTM_NODE_TYPE_BURIED:
            break;
        case RTM_NODE_TYPE_FREE_FF:
            m_free_ff_slots.push_back(static_cast<int32_t>(slot_id));
            break;
        default:
            RTM_INTERNAL_ERROR("Unknown RTM_NODE_TYPE!");
        }
    }
}
