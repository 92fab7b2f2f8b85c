// Atom netlist dumps and the JSON neighbourhood dump (see rtm_atom_netlist_dump.h).
#include "netlist/rtm_atom_netlist_dump.h"

#include <algorithm>
#include <fstream>

#include <nlohmann/json.hpp>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_db_entries.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/design/cut/cut_atom_dumper.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/support/gen/fio_path.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "core/rtm_dbg.h"
#include "netlist/rtm_hier_atom_iterator.h"

namespace {

// Writes debug dumps of a compile's atom netlist, either whole through the host's dumper or as
// JSON around one atom chosen by id. The JSON path gathers a capture list by recursion through
// HIPI registers, carry chains and a companion register, and that list doubles as the visited set.
// It then copies the ids into a focus set, widens only the export set with RAM and DSP fan-in
// cones, and hands both to the host's export.
constexpr int CLK_PORT_TYPE = 7;
constexpr int HIPI_D_PORT_TYPE = 20;

// Follows facade, action point, database entries and chip entry in turn, checking each link before
// the next is dereferenced, so callers use the result without a null test.
CDB_CHIP_DB_ENTRY *chip_db_entry_of(CMP_FACADE *facade)
{
    RTM_ASSERT(facade != nullptr);
    CMP_ACTION_POINT_INSTANCE *cmp_action_point_instance = facade->get_cmp_action_point_instance();
    RTM_CHECK_TEXT(cmp_action_point_instance != nullptr, "cmp_action_point_instance != NULL");
    CDB_DB_ENTRIES *db_entries = CDB_CMP_ENTRY::get_db_entries(cmp_action_point_instance);
    RTM_CHECK_TEXT(db_entries != nullptr, "db_entries != NULL");
    CDB_CHIP_DB_ENTRY *chip_db_entry = db_entries->get_chip_db_entry();
    RTM_CHECK_TEXT(chip_db_entry != nullptr, "chip_db_entry != NULL");
    return chip_db_entry;
}

bool is_captured(const RTM_JSON_CAPTURE_LIST &capture, const CDB_ATOM_NODE *atom)
{
    return std::find(capture.begin(), capture.end(), atom) != capture.end();
}

// Sources whose fan-in cones join the export: RAM (also LUTRAM) and DSP blocks.
bool is_cone_source(const CDB_ATOM_NODE *atom) { return atom->is_ram() || atom->is_lutram() || atom->is_mac(); }

} // namespace

CDB_ATOM_NETLIST *rtm_get_action_point_atom_netlist(CMP_FACADE *facade)
{
    return chip_db_entry_of(facade)->get_atom_netlist();
}

bool rtm_dump_current_atom_netlist(CMP_FACADE *facade, const std::string &suffix)
{
    CDB_CHIP_DB_ENTRY *entry = chip_db_entry_of(facade);
    CUT_ATOM_DUMPER dumper(entry);
    const FIO_PATH path(facade->get_output_base_name() + suffix);
    return dumper.dump_current_atom_netlist(path.fullpath(), false);
}

// Adds the atom itself and what its inputs reach backwards. An id already in ids is not expanded,
// which ends loops and lets several cones share one set; ids the caller put in beforehand stop the
// walk in the same way.
void rtm_collect_fanin_cone_ids(const CDB_ATOM_NODE *atom, RTM_ATOM_ID_SET &ids)
{
    // Iterative, so that long cones cannot exhaust the stack; each atom is visited once.
    std::vector<const CDB_ATOM_NODE *> stack{atom};
    while (!stack.empty()) {
        const CDB_ATOM_NODE *a = stack.back();
        stack.pop_back();
        if (!ids.insert(static_cast<int32_t>(a->get_id())).second)
            continue;
        const auto &iterms = a->iterms();
        for (auto it = iterms.rbegin(); it != iterms.rend(); ++it) {
            const CDB_ATOM_OTERM *src = (*it)->get_source(CDB_TRAVERSE_HIER);
            if (src != nullptr && src->get_atom() != nullptr)
                stack.push_back(src->get_atom());
        }
    }
}

// Takes the first ordinary register among the fanouts of this register's clock source and captures
// it with its own neighbourhood. A connected clock input is a precondition; finding no companion
// is legal and only logged.
void rtm_add_json_companion_ff(const CDB_ATOM_NODE *hipi_ff, RTM_JSON_CAPTURE_LIST &capture)
{
    RTM_CHECK_TEXT(hipi_ff != nullptr, "hipi_ff != nullptr");
    const CDB_ATOM_ITERM *clk_hipi_iterm = nullptr;
    for (const CDB_ATOM_ITERM *t : hipi_ff->iterms())
        if (t->get_port_type() == CLK_PORT_TYPE) {
            clk_hipi_iterm = t;
            break;
        }
    RTM_CHECK_TEXT(clk_hipi_iterm != nullptr && clk_hipi_iterm->is_connected(),
                   "clk_hipi_iterm != nullptr && clk_hipi_iterm->is_connected()");
    const CDB_ATOM_OTERM *clk = clk_hipi_iterm->get_source(CDB_TRAVERSE_HIER);
    RTM_CHECK_TEXT(clk != nullptr, "clk_oterm != nullptr");
    for (const CDB_ATOM_ITERM *fanout : rtm_collect_fanout_iterms(clk, CDB_TRAVERSE_HIER)) {
        const CDB_ATOM_NODE *f = fanout->get_atom();
        // For a marked hipi_ff this test also rules out the register itself, which hangs on the
        // same clock.
        if (f != nullptr && f->is_ff() && !CUT_ATOM_UTIL::is_hipi_marked_reg(f)) {
            rtm_collect_json_capture_atoms(f, capture);
            return;
        }
    }
    // The dump shows the neighbourhood without a companion register.
    rtm_dbg_print("JSON atom dump: no companion register on the clock of HIPI register %s",
                  hipi_ff->get_string_hpath().c_str());
}

// Mutually recursive with rtm_add_json_companion_ff. Around a HIPI register the D source and every
// fanout atom are taken; around another atom only neighbours that are HIPI registers or
// carry-chain cells.
void rtm_collect_json_capture_atoms(const CDB_ATOM_NODE *atom, RTM_JSON_CAPTURE_LIST &capture)
{
    if (is_captured(capture, atom))
        return;
    // Must come before any recursion: captured atoms can form loops, and the search above stops
    // only at atoms already listed.
    capture.push_back(atom);
    const bool hipi = CUT_ATOM_UTIL::is_hipi_marked_reg(atom);
    if (hipi)
        rtm_add_json_companion_ff(atom, capture);
    for (const CDB_ATOM_ITERM *t : atom->iterms()) {
        if (!t->is_connected())
            continue;
        const CDB_ATOM_OTERM *src = t->get_source(CDB_TRAVERSE_HIER);
        const CDB_ATOM_NODE *s = src ? src->get_atom() : nullptr;
        if (s == nullptr)
            continue;
        // A plain LUT on the D port of a HIPI register is captured; the same LUT feeding an
        // ordinary register is not, unless it sits in a carry chain.
        if (CUT_ATOM_UTIL::is_hipi_marked_reg(s) || (hipi && t->is_used_as(HIPI_D_PORT_TYPE)) ||
            CUT_LCELL_UTIL::atom_is_lcell_in_carry_chain(s))
            rtm_collect_json_capture_atoms(s, capture);
    }
    for (const CDB_ATOM_OTERM *o : atom->oterms()) {
        for (const CDB_ATOM_ITERM *fanout : rtm_collect_fanout_iterms(o, CDB_TRAVERSE_HIER)) {
            const CDB_ATOM_NODE *f = fanout->get_atom();
            if (f == nullptr)
                continue;
            if (hipi || CUT_ATOM_UTIL::is_hipi_marked_reg(f) || CUT_LCELL_UTIL::atom_is_lcell_in_carry_chain(f))
                rtm_collect_json_capture_atoms(f, capture);
        }
    }
}

void rtm_dump_atoms_json(const CDB_ATOM_NETLIST &netlist, const std::string &file_name)
{
    const int atom_id = RTM_CFG::RTM_DUMP_JSON_BY_ATOM_ID;
    if (atom_id < 0) {
        rtm_dbg_print("JSON atom dump skipped: RTM_DUMP_JSON_BY_ATOM_ID is %d", atom_id);
        return;
    }
    RTM_JSON_CAPTURE_LIST capture;
    for (const CDB_ATOM_NODE *atom : netlist.nodes(CDB_TRAVERSE_HIER))
        if (static_cast<int64_t>(atom->get_id()) == atom_id)
            rtm_collect_json_capture_atoms(atom, capture);
    if (capture.empty()) {
        rtm_dbg_print("JSON atom dump skipped: no atom with id %d", atom_id);
        return;
    }

    RTM_ATOM_ID_SET export_ids;
    for (const CDB_ATOM_NODE *a : capture)
        export_ids.insert(static_cast<int32_t>(a->get_id()));
    // The copy must be taken before the cones join, since the export receives the captured atoms
    // as focus and the wider set as content.
    const RTM_ATOM_ID_SET focus_ids = export_ids;
    for (const CDB_ATOM_NODE *a : capture) {
        for (const CDB_ATOM_ITERM *t : a->iterms()) {
            if (!t->is_connected())
                continue;
            const CDB_ATOM_OTERM *src = t->get_source(CDB_TRAVERSE_HIER);
            if (src != nullptr && src->get_atom() != nullptr && is_cone_source(src->get_atom()))
                rtm_collect_fanin_cone_ids(src->get_atom(), export_ids);
        }
    }

    // Opened only after an atom was found, so a skipped dump leaves an existing file untouched. A
    // failed open returns before the subgraph is built.
    std::ofstream os(fio_get_unc_full_path(file_name));
    if (!os)
        return;
    const nlohmann::json doc = CUT_ATOM_NETLIST_SUBGRAPH_IMPORT_EXPORT::filter_and_export_subgraph(
        export_ids, focus_ids, netlist, CDB_TRAVERSE_FLAT);
    os << doc.dump(4);
    os.flush();
    os.close();
}

// Works from the left, so parents are made before children. For "out/a/" the loop makes out and
// out/a, then tail is 6 - 5 - 1 = 0 and the final call is skipped. A leading slash would give an
// empty prefix and is passed over.
void rtm_make_directory_path(const std::string &path)
{
    const size_t last = path.rfind('/');
    for (size_t pos = path.find('/'); pos != std::string::npos; pos = path.find('/', pos + 1))
        if (pos > 0)
            FIO_FILE_SYSTEM::mkdir(path.substr(0, pos));
    // The last component, however short; a path ending in '/' has none.
    const size_t tail = last == std::string::npos ? path.size() : path.size() - last - 1;
    if (tail >= 1)
        FIO_FILE_SYSTEM::mkdir(path);
}
