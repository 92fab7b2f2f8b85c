// The host's atom utilities, answered from the atom's data.
#include "host/design/cut/cut_atom_util.h"

#include <cctype>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/dtrait/dtrait.h"
#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/device/dygr/dygr_route_info.h"

// ---- CUT_ATOM_UTIL ----

bool CUT_ATOM_UTIL::is_iterm_clock(const CDB_ATOM_ITERM *t)
{
    // A null term is simply no clock, so the result of a failed term lookup can be passed straight
    // in.
    if (!t)
        return false;
    int p = t->get_port_type();
    return p == DB_IPORT_CLK || p == DB_IPORT_CLK0 || p == DB_IPORT_CLK1;
}

bool CUT_ATOM_UTIL::is_clear_iterm_sclear(const CDB_ATOM_ITERM *t)
{
    // Whether the clear is synchronous is recorded on the atom, not on the term, so a clear term
    // without an atom answers false.
    return t && t->is_used_as(DB_IPORT_CLR) && t->get_atom() && t->get_atom()->test_bit(CDB_ATOM_BIT_CLEAR_IS_SYNC);
}

bool CUT_ATOM_UTIL::is_hipi_marked_reg(const CDB_ATOM_NODE *a)
{
    return a && a->is_ff() && a->get_primitive_kind() == CDB_PRIM_KIND_HIPI_REG;
}

namespace {

// Placed at a LAB's carry slot (by the site's own position: an atom's coordinates may lag behind
// a new location).
bool is_at_carry_slot(const CDB_ATOM_NODE *a)
{
    // The device, its die info, its place info and the site are each checked in turn; a gap at any
    // step means that the atom is not at a carry slot.
    const DEV_DEVICE *dev = DMGR_UTILITY::get_current_device();
    const DYGR_PLACE_INFO *place = dev && dev->get_die_info() ? dev->get_die_info()->get_place_info() : nullptr;
    const DYGR_PLACE_ELEMENT *site = place ? place->get_place_element(static_cast<DEV_GLOBAL_ID>(a->get_location_index())) : nullptr;
    return site && site->z == DEV_LAB_CARRY_Z;
}

} // namespace

bool CUT_ATOM_UTIL::is_hipi_marked_reg_with_place_check(const CDB_ATOM_NODE *a)
{
    // A routing register stands on a routing element, or in the one LAB slot a register takes
    // outside the routing: the carry slot.
    return is_hipi_marked_reg(a) && (!a->is_placed() || a->is_at_routing_gid() || is_at_carry_slot(a));
}

bool CUT_ATOM_UTIL::is_hipi_marked_reg_with_place_check(const CDB_ATOM_NODE *a, bool require_mark)
{
    // The two modes differ in more than the mark. A marked register in an ordinary LAB slot fails
    // with require_mark, because its place is checked, but passes without it. An unmarked register
    // passes only without require_mark, and only on a routing element.
    if (require_mark)
        return is_hipi_marked_reg_with_place_check(a);
    return a && a->is_ff() && (is_hipi_marked_reg(a) || a->is_at_routing_gid());
}

bool CUT_ATOM_UTIL::is_periphery_ff(const CDB_ATOM_NODE *a)
{
    // The periphery bit counts only on a register, while a DDIO atom qualifies by its kind alone,
    // whatever the bit says.
    return a && ((a->is_ff() && a->test_bit(CDB_ATOM_BIT_PERIPHERY_FF)) || a->is_ddio());
}

bool CUT_ATOM_UTIL::must_be_in_periphery(const CDB_ATOM_NODE *a) { return a && (a->is_periphery() || is_periphery_ff(a)); }

void CUT_ATOM_UTIL::set_atom_with_cmp_generated_flag(CDB_ATOM_NODE *a)
{
    if (a)
        a->set_bit(CDB_ATOM_BIT_CMP_GENERATED, true);
}

CDB_ATOM_ITERM *CUT_ATOM_UTIL::get_input_term_by_type(const CDB_ATOM_NODE *a, int port_type, int literal_index)
{
    return a ? a->get_input_term_by_type(port_type, literal_index) : nullptr;
}

// ---- CUT_HIPI_UTIL ----

bool CUT_HIPI_UTIL::is_a_mac(const CDB_ATOM_NODE *a) { return a && a->is_mac(); }

// A false result covers both a bypassed register and an atom that is no register, so callers that
// must tell them apart need is_ff as well.
bool CUT_HIPI_UTIL::is_ff_enabled(const CDB_ATOM_NODE *a) { return a && a->is_ff() && a->is_ff_enabled(); }

void CUT_HIPI_UTIL::enable_ff(CDB_ATOM_NODE *a)
{
    if (a && a->is_ff()) {
        // The flag changes before the netlist is notified, so that whatever reacts to the notice
        // reads the new state. An atom outside any netlist just gets the flag.
        a->set_ff_enabled(true);
        if (a->get_parent_netlist())
            a->get_parent_netlist()->notify_atom_changed(a);
    }
}

void CUT_HIPI_UTIL::disable_ff(CDB_ATOM_NODE *a)
{
    if (a && a->is_ff()) {
        // Same order as in enable_ff. The notice goes out even when the register was already
        // disabled.
        a->set_ff_enabled(false);
        if (a->get_parent_netlist())
            a->get_parent_netlist()->notify_atom_changed(a);
    }
}

bool CUT_HIPI_UTIL::is_ff_atom_a_simple_ff(const CDB_ATOM_NODE *a)
{
    if (!a || !a->is_ff())
        return false;
    // A register is simple when nothing but its clock and data can affect it, so the first input
    // that breaks this settles the answer.
    for (const CDB_ATOM_ITERM *t : a->iterms()) {
        int p = t->get_port_type();
        // Clock and data may be driven by anything, and an unconnected input has no say.
        if (p == DB_IPORT_CLK || p == DB_IPORT_D || !t->is_connected())
            continue;
        // The enable must be constantly on and every other input constantly off. With ena at VCC
        // and sclr at GND the register is simple; with sclr driven by a signal it is not. A signal
        // on asdata also disqualifies it, even when sload is at GND.
        if (p == DB_IPORT_ENA ? t->is_logical_vcc() : t->is_logical_gnd())
            continue;
        return false;
    }
    return true;
}

bool CUT_HIPI_UTIL::is_dual_clock_ram(const CDB_ATOM_NODE *a) { return a && a->is_dual_clock_ram(); }

bool CUT_HIPI_UTIL::is_lutram_intrinsic_rom(const CDB_ATOM_NODE *a) { return CUT_RAM_UTIL::is_lutram_intrinsic_rom(a); }

bool CUT_HIPI_UTIL::is_ram_with_unpipelined_ecc(const CDB_ATOM_NODE *a)
{
    if (!a || !a->is_ram())
        return false;
    // Both ports are asked because the flag may be set on just one of them.
    bool ecc = CUT_RAM_UTIL::ram_mode_is(a, 0, CDB_RAM_FLAG_ECC) || CUT_RAM_UTIL::ram_mode_is(a, 1, CDB_RAM_FLAG_ECC);
    return ecc && is_unregistered_ram_node(a);
}

bool CUT_HIPI_UTIL::is_unregistered_ram_node(const CDB_ATOM_NODE *a)
{
    if (!a || !(a->is_ram() || a->is_lutram()))
        return false;
    const CDB_RAM_INFO *ri = a->get_ram_info();
    // A RAM without info counts as unregistered. One clock entry for any output port is enough to
    // count as registered, even if other outputs have none.
    return !ri || ri->output_port_clock.empty();
}

bool CUT_HIPI_UTIL::is_dsp_not_sufficiently_registered(const CDB_ATOM_NODE *a)
{
    if (!a || !a->is_mac())
        return false;
    // The CLK input is the only evidence weighed: a MAC with a driven clock passes, whichever of
    // its register stages are in use.
    const CDB_ATOM_ITERM *clk = a->get_input_term_by_type(DB_IPORT_CLK);
    return !clk || !clk->get_source();
}

// ---- CUT_RAM_UTIL ----

int CUT_RAM_UTIL::get_ram_mode(const CDB_ATOM_NODE *a)
{
    const CDB_RAM_INFO *ri = a ? a->get_ram_info() : nullptr;
    // 0 also stands for a null atom or one without RAM info, so a caller can't tell these from a
    // stored mode of 0.
    return ri ? ri->ram_mode : 0;
}

bool CUT_RAM_UTIL::ram_mode_is(const CDB_ATOM_NODE *a, int port, int flag)
{
    const CDB_RAM_INFO *ri = a ? a->get_ram_info() : nullptr;
    // The range check guards the port_flags index below. A port other than 0 or 1 answers false
    // even when the RAM's overall mode equals the flag.
    if (!ri || port < 0 || port > 1)
        return false;
    // The overall mode applies to both ports, so a match there answers true for port 0 and port 1
    // alike.
    return ri->ram_mode == flag || ri->port_flags[port].count(flag) != 0;
}

int CUT_RAM_UTIL::get_physical_port_clock(const CDB_ATOM_NODE *a, DB_INPUT_PORT_TYPE port)
{
    const CDB_RAM_INFO *ri = a ? a->get_ram_info() : nullptr;
    // The largest input port enumerator means "no clock known", both for missing RAM info and for
    // a port without an entry.
    if (!ri)
        return dsym_get_max_enum<DB_INPUT_PORT_TYPE>();
    auto it = ri->input_port_clock.find(port);
    return it == ri->input_port_clock.end() ? dsym_get_max_enum<DB_INPUT_PORT_TYPE>() : it->second;
}

int CUT_RAM_UTIL::get_physical_port_clock(const CDB_ATOM_NODE *a, DB_OUTPUT_PORT_TYPE port)
{
    const CDB_RAM_INFO *ri = a ? a->get_ram_info() : nullptr;
    // The result names the clock input that serves the output port, so the "none" value is the
    // input enumeration's maximum here too, not the output's.
    if (!ri)
        return dsym_get_max_enum<DB_INPUT_PORT_TYPE>();
    auto it = ri->output_port_clock.find(port);
    return it == ri->output_port_clock.end() ? dsym_get_max_enum<DB_INPUT_PORT_TYPE>() : it->second;
}

int CUT_RAM_UTIL::get_data_width(const CDB_ATOM_NODE *a, int port)
{
    const CDB_RAM_INFO *ri = a ? a->get_ram_info() : nullptr;
    return ri && port >= 0 && port <= 1 ? ri->data_width[port] : 0;
}

int CUT_RAM_UTIL::get_enable_coherent_read(const CDB_ATOM_NODE *a)
{
    const CDB_RAM_INFO *ri = a ? a->get_ram_info() : nullptr;
    // Missing info reads as 1, unlike the mode and width getters above, which fall back to 0.
    return ri ? ri->enable_coherent_read : 1;
}

std::string CUT_RAM_UTIL::get_mif_filename(const CDB_ATOM_NODE *a)
{
    const CDB_RAM_INFO *ri = a ? a->get_ram_info() : nullptr;
    return ri ? ri->mif_filename : std::string();
}

bool CUT_RAM_UTIL::is_dual_clock_ram(const CDB_ATOM_NODE *a) { return a && a->is_dual_clock_ram(); }

bool CUT_RAM_UTIL::is_intrinsic_rom(const CDB_ATOM_NODE *a)
{
    const CDB_RAM_INFO *ri = a ? a->get_ram_info() : nullptr;
    // RAM blocks and LUT RAMs share the intrinsic_rom flag, so the atom's kind has to be tested as
    // well.
    return ri && a->is_ram() && ri->intrinsic_rom;
}

bool CUT_RAM_UTIL::is_lutram_intrinsic_rom(const CDB_ATOM_NODE *a)
{
    const CDB_RAM_INFO *ri = a ? a->get_ram_info() : nullptr;
    return ri && a->is_lutram() && ri->intrinsic_rom;
}

// ---- CUT_LCELL_UTIL ----

uint64_t CUT_LCELL_UTIL::get_lutmask(const CDB_ATOM_NODE *a) { return a ? a->get_lut_mask() : 0; }

int CUT_LCELL_UTIL::get_num_lut_inputs(const CDB_ATOM_NODE *a)
{
    int n = 0;
    // The range test relies on DATAA to DATAH being consecutive in the enumeration. The result
    // counts connected inputs and is not the highest one used: with dataa and datac connected and
    // datab open it is 2.
    if (a)
        for (const CDB_ATOM_ITERM *t : a->iterms())
            if (t->get_port_type() >= DB_IPORT_DATAA && t->get_port_type() <= DB_IPORT_DATAH && t->is_connected())
                ++n;
    return n;
}

bool CUT_LCELL_UTIL::atom_is_lcell_in_carry_chain(const CDB_ATOM_NODE *a)
{
    if (!a || !a->is_lcell_comb())
        return false;
    const CDB_ATOM_ITERM *cin = a->get_input_term_by_type(DB_IPORT_CARRY_IN);
    const CDB_ATOM_OTERM *cout = a->get_output_term_by_type(DB_OPORT_CARRY_OUT);
    // One side is enough, because the first cell of a chain may have only a used carry out and the
    // last only a driven carry in. A carry out that drives nothing doesn't count.
    return (cin && cin->get_source(CDB_TRAVERSE_HIER)) || (cout && cout->has_fanout(CDB_TRAVERSE_HIER));
}

bool CUT_LCELL_UTIL::atom_is_arithmetic_mode_lcell(const CDB_ATOM_NODE *a)
{
    if (!a || !a->is_lcell_comb())
        return false;
    const CDB_ATOM_OTERM *sum = a->get_output_term_by_type(DB_OPORT_SUM_OUT);
    // A used sum output is enough by itself. The carry test adds cells that only pass a carry on,
    // with their sum left unused.
    return (sum && sum->has_fanout(CDB_TRAVERSE_HIER)) || atom_is_lcell_in_carry_chain(a);
}

// ---- CUT_MAC_UNIFIED_UTIL ----

CDB_MAC_MODE CUT_MAC_UNIFIED_UTIL::get_basic_mode() const
{
    if (!m_atom || !m_atom->is_mac())
        return CDB_MAC_MODE_UNKNOWN;
    const std::string *m = m_atom->get_param("operation_mode");
    if (!m)
        return CDB_MAC_MODE_UNKNOWN;
    std::string v;
    // Lower-casing makes the comparison ignore case, so "M27X27" matches "m27x27". The cast to
    // unsigned char is needed because tolower is undefined for negative char values.
    for (char c : *m)
        v += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (v == "m18x18_full")
        return CDB_MAC_MODE_M18X18_FULL;
    if (v == "m18x18_plus36")
        return CDB_MAC_MODE_M18X18_PLUS36;
    if (v == "m18x18_systolic")
        return CDB_MAC_MODE_M18X18_SYSTOLIC;
    if (v == "m18x18_sumof2")
        return CDB_MAC_MODE_M18X18_SUMOF2;
    if (v == "m27x27")
        return CDB_MAC_MODE_M27X27;
    return CDB_MAC_MODE_UNKNOWN;
}

const char *CUT_MAC_UNIFIED_UTIL::mode_name(CDB_MAC_MODE m)
{
    switch (m) {
    case CDB_MAC_MODE_M18X18_FULL: return "CDB_MAC_MODE_M18X18_FULL";
    case CDB_MAC_MODE_M18X18_PLUS36: return "CDB_MAC_MODE_M18X18_PLUS36";
    case CDB_MAC_MODE_M18X18_SYSTOLIC: return "CDB_MAC_MODE_M18X18_SYSTOLIC";
    case CDB_MAC_MODE_M18X18_SUMOF2: return "CDB_MAC_MODE_M18X18_SUMOF2";
    case CDB_MAC_MODE_M27X27: return "CDB_MAC_MODE_M27X27";
    // Also taken for CDB_MAC_MODE_UNKNOWN, which therefore prints without the CDB_MAC_MODE_ prefix
    // of the others.
    default: return "UNKNOWN";
    }
}

// ---- WYS_INFO ----

namespace {
// The first field is true on output rows and false on input rows. The table has no end marker, so
// readers must take its length from get_port_map_size.
const WYS_PORT_MAP_ENTRY k_ff_ports[] = {
    {false, DB_IPORT_CLK, 1, "clk"},     {false, DB_IPORT_D, 1, "d"},         {false, DB_IPORT_ENA, 1, "ena"},
    {false, DB_IPORT_CLR, 1, "clrn"},    {false, DB_IPORT_SCLR, 1, "sclr"},   {false, DB_IPORT_SLOAD, 1, "sload"},
    {false, DB_IPORT_ASDATA, 1, "asdata"}, {false, DB_IPORT_LOAD, 1, "aload"}, {true, DB_OPORT_REG_OUT, 1, "q"},
};
const WYS_PORT_MAP_ENTRY k_lcell_ports[] = {
    {false, DB_IPORT_DATAA, 1, "dataa"}, {false, DB_IPORT_DATAB, 1, "datab"}, {false, DB_IPORT_DATAC, 1, "datac"},
    {false, DB_IPORT_DATAD, 1, "datad"}, {false, DB_IPORT_DATAE, 1, "datae"}, {false, DB_IPORT_DATAF, 1, "dataf"},
    {false, DB_IPORT_DATAG, 1, "datag"}, {false, DB_IPORT_DATAH, 1, "datah"}, {false, DB_IPORT_CARRY_IN, 1, "cin"},
    {false, DB_IPORT_SHARE_IN, 1, "sharein"}, {true, DB_OPORT_COMB_OUT, 1, "combout"}, {true, DB_OPORT_SUM_OUT, 1, "sumout"},
    {true, DB_OPORT_CARRY_OUT, 1, "cout"}, {true, DB_OPORT_SHARE_OUT, 1, "shareout"},
};
} // namespace

const char *WYS_INFO::get_string_name(uint16_t t, int)
{
    if (t == CDB_PRIMITIVE::LCELL)
        return "LCELL_COMB";
    // Registers occupy two separate ranges of type numbers; a type between the ranges is not a
    // register. Ranges can't be case labels in standard C++, hence the test ahead of the switch.
    if ((t >= CDB_PRIMITIVE::FF && t <= CDB_PRIMITIVE::FF_LAST) || (t >= CDB_PRIMITIVE::FF2_FIRST && t <= CDB_PRIMITIVE::FF2_LAST))
        return "FF";
    switch (t) {
    case CDB_PRIMITIVE::LOGIC_MODULE: return "LOGIC_MODULE";
    case CDB_PRIMITIVE::PLL: return "PLL";
    case CDB_PRIMITIVE::RAM: return "RAM_BLOCK";
    case CDB_PRIMITIVE::LUTRAM: return "LUTRAM";
    case CDB_PRIMITIVE::MAC: return "MAC";
    case CDB_PRIMITIVE::IO: return "IO";
    case CDB_PRIMITIVE::OTHER: return "OTHER";
    default: return "UNKNOWN";
    }
}

const WYS_PORT_MAP_ENTRY *WYS_INFO::get_port_map(uint16_t t, int)
{
    if (t == CDB_PRIMITIVE::LCELL)
        return k_lcell_ports;
    // These ranges must stay the same as in get_string_name, or a type would be called FF there
    // and have no ports here.
    if ((t >= CDB_PRIMITIVE::FF && t <= CDB_PRIMITIVE::FF_LAST) || (t >= CDB_PRIMITIVE::FF2_FIRST && t <= CDB_PRIMITIVE::FF2_LAST))
        return k_ff_ports;
    // Types without a table get null, and get_port_map_size gives 0 for them, so a loop bounded by
    // the size never reads the null pointer.
    return nullptr;
}

int WYS_INFO::get_port_map_size(uint16_t t, int impl)
{
    // The table is recognised by its address, so the type ranges need not be repeated here. A new
    // table needs its own branch below, since sizeof must see the array itself and not the
    // pointer; without one the size would come out as 0.
    const WYS_PORT_MAP_ENTRY *m = get_port_map(t, impl);
    if (m == k_lcell_ports)
        return static_cast<int>(sizeof(k_lcell_ports) / sizeof(k_lcell_ports[0]));
    if (m == k_ff_ports)
        return static_cast<int>(sizeof(k_ff_ports) / sizeof(k_ff_ports[0]));
    return 0;
}

// ---- CUT_DA_UTIL ----

const DTRAIT::TRAIT_DEF *CUT_DA_UTIL::get_rtm_dont_touch_trait_def()
{
    // The definition is requested from the global trait table on each call, and no pointer to it
    // is kept here.
    return DTRAIT::GLOBAL_TRAIT_TABLE_ACCESSOR::get().find_or_create_definition(
        DCL_TRAIT_NAME("rtm", "dont_touch", DTRAIT::CATEGORY_ANNOTATION), DTRAIT::atom_type_hash(), "class CDB_ATOM_NODE", 0);
}
