// Atom utilities answered from the atom netlist.
#include "host/cut/cut_atom_util.h"

#include "host/cdb/cdb_atom_netlist.h"

bool CUT_ATOM_UTIL::is_hipi_marked_reg(const CDB_ATOM_NODE *atom)
{
    return atom && atom->is_ff() && atom->get_primitive_kind() == CDB_PRIM_KIND_HIPI_REG;
}

bool CUT_ATOM_UTIL::is_clear_iterm_sclear(const CDB_ATOM_ITERM *iterm)
{
    // The parameter belongs to the whole register, so the port test is what keeps its other inputs
    // from answering true.
    if (!iterm || iterm->get_port_type() != DB_IPORT_CLR)
        return false;
    const CDB_ATOM_NODE *atom = iterm->get_atom();
    const std::string *v = atom ? atom->get_param(CUT_PARAM_SYNCHRONOUS_CLEAR) : nullptr;
    // Only the exact text "on" counts; a missing parameter gives false.
    return v && *v == "on";
}

bool CUT_ATOM_UTIL::is_iterm_clock(const CDB_ATOM_ITERM *iterm)
{
    if (!iterm)
        return false;
    int t = iterm->get_port_type();
    return t == DB_IPORT_CLK || t == DB_IPORT_CLK0 || t == DB_IPORT_CLK1;
}

bool CUT_HIPI_UTIL::is_a_mac(const CDB_ATOM_NODE *atom) { return atom && atom->is_mac(); }
bool CUT_HIPI_UTIL::is_fp_mac(const CDB_ATOM_NODE *atom) { return atom && atom->is_fp_mac(); }
// Excluding the floating-point blocks here means that this and is_fp_mac never both hold for one
// atom.
bool CUT_HIPI_UTIL::is_fixed_point_mac(const CDB_ATOM_NODE *atom) { return atom && atom->is_mac() && !atom->is_fp_mac(); }
bool CUT_HIPI_UTIL::is_dual_clock_ram(const CDB_ATOM_NODE *atom) { return atom && atom->is_dual_clock_ram(); }

bool CUT_HIPI_UTIL::is_lutram_intrinsic_rom(const CDB_ATOM_NODE *atom)
{
    return atom && atom->is_lutram() && atom->get_ram_info() && atom->get_ram_info()->intrinsic_rom;
}

bool CUT_HIPI_UTIL::is_ddio_in(const CDB_ATOM_NODE *atom) { return atom && atom->get_atom_type() == CDB_ATOM_TYPE::DDIO_IN; }
bool CUT_HIPI_UTIL::is_ddio_out(const CDB_ATOM_NODE *atom) { return atom && atom->get_atom_type() == CDB_ATOM_TYPE::DDIO_OUT; }

int CUT_RAM_UTIL::get_ram_mode(const CDB_ATOM_NODE *atom)
{
    return atom && atom->get_ram_info() ? atom->get_ram_info()->ram_mode : 0;
}

bool CUT_RAM_UTIL::ram_mode_is(const CDB_ATOM_NODE *atom, int port, int flag)
{
    const CDB_RAM_INFO *r = atom ? atom->get_ram_info() : nullptr;
    // port indexes port_flags below, so it has to be checked first.
    if (!r || port < 0 || port > 1)
        return false;
    // The block mode is compared without looking at port: with ram_mode 30, flag 30 holds on sides
    // 0 and 1 even when neither has the bit set.
    if (flag == r->ram_mode)
        return true;
    // The flags of a side fit in one 64-bit word, and a shift by 64 or more is undefined. Higher
    // flags are therefore read from a parameter: flag 82 on side 1 is "ram_flag_82_1".
    if (flag >= 0 && flag < 64)
        return (r->port_flags[port] >> flag) & 1u;
    // set_ram_flag builds the same name; the two must change together or flags that were set will
    // no longer be found.
    const std::string *v = atom->get_param("ram_flag_" + std::to_string(flag) + "_" + std::to_string(port));
    return v && *v == "on";
}

void CUT_RAM_UTIL::set_ram_flag(CDB_ATOM_NODE *atom, int port, int flag)
{
    if (!atom || port < 0 || port > 1 || flag < 0)
        return;
    // The cast comes before the shift because a plain 1 is an int, too narrow for flags such as
    // 40.
    if (flag < 64)
        atom->ram_info().port_flags[port] |= uint64_t(1) << flag;
    else
        atom->set_param("ram_flag_" + std::to_string(flag) + "_" + std::to_string(port), "on");
}

int CUT_RAM_UTIL::get_physical_port_clock(const CDB_ATOM_NODE *atom, int port_type, bool is_output)
{
    const CDB_RAM_INFO *r = atom ? atom->get_ram_info() : nullptr;
    // The maximum also stands for a port type without an entry in the map, so a caller cannot tell
    // that case from missing RAM data.
    if (!r)
        return DB_INPUT_PORT_TYPE_MAX;
    // Inputs and outputs have separate maps, so is_output must match the kind of port that
    // port_type names.
    const auto &m = is_output ? r->output_port_clock : r->input_port_clock;
    auto it = m.find(port_type);
    return it == m.end() ? DB_INPUT_PORT_TYPE_MAX : it->second;
}

int CUT_RAM_UTIL::get_data_width(const CDB_ATOM_NODE *atom, int port)
{
    const CDB_RAM_INFO *r = atom ? atom->get_ram_info() : nullptr;
    // The range test guards the array index; a side other than 0 or 1 has width 0.
    return r && port >= 0 && port <= 1 ? r->data_width[port] : 0;
}

int CUT_RAM_UTIL::get_enable_coherent_read(const CDB_ATOM_NODE *atom)
{
    const CDB_RAM_INFO *r = atom ? atom->get_ram_info() : nullptr;
    // Without RAM data the answer is 1, not 0, unlike the other numeric defaults here.
    return r ? r->enable_coherent_read : 1;
}

std::string CUT_RAM_UTIL::get_mif_filename(const CDB_ATOM_NODE *atom)
{
    const CDB_RAM_INFO *r = atom ? atom->get_ram_info() : nullptr;
    return r ? r->mif_filename : std::string();
}

bool CUT_RAM_UTIL::is_intrinsic_rom(const CDB_ATOM_NODE *atom)
{
    return atom && atom->is_ram() && atom->get_ram_info() && atom->get_ram_info()->intrinsic_rom;
}
