// The host's atom utility library: the questions the engine asks about atoms, answered from the
// atom's data (kind, terms, bits, RAM information, parameters).
//   CUT_ATOM_UTIL        clocks, clears, routing-register marks, periphery
//   CUT_HIPI_UTIL        register enable/bypass, simple registers, RAM and DSP properties
//   CUT_RAM_UTIL         RAM modes and flags, physical port clocks, widths, contents
//   CUT_LCELL_UTIL       LUT masks, carry chains
//   CUT_MAC_UNIFIED_UTIL DSP basic modes
//   WYS_INFO             primitive names and port maps
//   CUT_DA_UTIL          the retimer's don't-touch trait
// Used throughout the engine (predicates, don't-touch rules, RAM modes, resolution, reports).
#pragma once

#include <cstdint>
#include <string>

#include "host/design/cdb/cdb_constants.h"

class CDB_ATOM_NODE;
class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
namespace DTRAIT {
struct TRAIT_DEF;
}

// RAM flags (CDB_RAM_FLAG_ENUM values the engine uses).
constexpr int CDB_RAM_FLAG_SIMPLE_DUAL_PORT = 3;
constexpr int CDB_RAM_FLAG_TRUE_DUAL_PORT = 30;
constexpr int CDB_RAM_FLAG_ECC = 82;

class CUT_ATOM_UTIL
{
public:
    // A clock input: a register clock, a RAM clock, or any input marked global clock.
    static bool is_iterm_clock(const CDB_ATOM_ITERM *t);
    // The register's clear input is a synchronous clear (atom bit CDB_ATOM_BIT_CLEAR_IS_SYNC).
    static bool is_clear_iterm_sclear(const CDB_ATOM_ITERM *t);
    static bool is_clear_iterm_sclear_thread_safe(const CDB_ATOM_ITERM *t) { return is_clear_iterm_sclear(t); }
    // A register implemented as a routing register (primitive kind 401).
    static bool is_hipi_marked_reg(const CDB_ATOM_NODE *a);
    // ... and, when placed, placed at a routing gid or in a LAB's carry slot.
    static bool is_hipi_marked_reg_with_place_check(const CDB_ATOM_NODE *a);
    // A routing register by its mark or its place: require_mark, marked (401) and, when placed, at
    // a routing gid; otherwise marked or placed at a routing gid.
    static bool is_hipi_marked_reg_with_place_check(const CDB_ATOM_NODE *a, bool require_mark);
    // Level-sensitive registers are not part of this database.
    static bool is_latch_marked_reg(const CDB_ATOM_NODE *) { return false; }
    static bool is_periphery_ff(const CDB_ATOM_NODE *a);
    static bool must_be_in_periphery(const CDB_ATOM_NODE *a);
    static void set_atom_with_cmp_generated_flag(CDB_ATOM_NODE *a);
    static CDB_ATOM_ITERM *get_input_term_by_type(const CDB_ATOM_NODE *a, int port_type, int literal_index = 0);
};

class CUT_HIPI_UTIL
{
public:
    static bool is_a_mac(const CDB_ATOM_NODE *a);
    static bool is_a_sdm(const CDB_ATOM_NODE *) { return false; }
    // A periphery interface block whose registers must not be duplicated on their way into the
    // core: the synthetic families have none.
    static bool is_ufi_atom(const CDB_ATOM_NODE *) { return false; }
    static bool is_ff_enabled(const CDB_ATOM_NODE *a);
    static bool is_ff_bypassed(const CDB_ATOM_NODE *a) { return !is_ff_enabled(a); }
    static void enable_ff(CDB_ATOM_NODE *a);
    static void disable_ff(CDB_ATOM_NODE *a);
    // A register whose only used inputs are its clock and data (no enable, clears or loads).
    static bool is_ff_atom_a_simple_ff(const CDB_ATOM_NODE *a);
    static bool is_dual_clock_ram(const CDB_ATOM_NODE *a);
    static bool is_lutram_intrinsic_rom(const CDB_ATOM_NODE *a);
    // A RAM with ECC whose outputs are not registered.
    static bool is_ram_with_unpipelined_ecc(const CDB_ATOM_NODE *a);
    // A RAM or LUTRAM without any output register.
    static bool is_unregistered_ram_node(const CDB_ATOM_NODE *a);
    // A DSP block with no clock (no internal registers).
    static bool is_dsp_not_sufficiently_registered(const CDB_ATOM_NODE *a);
};

class CUT_RAM_UTIL
{
public:
    // The block's RAM mode flag (3 simple dual port, 30 true dual port, 0 none).
    static int get_ram_mode(const CDB_ATOM_NODE *a);
    // Whether side port (0 A, 1 B) has the flag (the block's mode counts for both sides).
    static bool ram_mode_is(const CDB_ATOM_NODE *a, int port, int flag);
    // The clock input port type (35, 36) that clocks an input or output port;
    // dsym_get_max_enum<DB_INPUT_PORT_TYPE>() when none.
    static int get_physical_port_clock(const CDB_ATOM_NODE *a, DB_INPUT_PORT_TYPE port);
    static int get_physical_port_clock(const CDB_ATOM_NODE *a, DB_OUTPUT_PORT_TYPE port);
    static int get_data_width(const CDB_ATOM_NODE *a, int port);
    static int get_enable_coherent_read(const CDB_ATOM_NODE *a);
    static std::string get_mif_filename(const CDB_ATOM_NODE *a);
    static bool is_dual_clock_ram(const CDB_ATOM_NODE *a);
    static bool is_intrinsic_rom(const CDB_ATOM_NODE *a);
    static bool is_lutram_intrinsic_rom(const CDB_ATOM_NODE *a);
};

class CUT_LCELL_UTIL
{
public:
    static uint64_t get_lutmask(const CDB_ATOM_NODE *a);
    // Connected data inputs (DATAA..DATAH).
    static int get_num_lut_inputs(const CDB_ATOM_NODE *a);
    // A LUT cell whose carry input is driven or whose carry output drives something.
    static bool atom_is_lcell_in_carry_chain(const CDB_ATOM_NODE *a);
    // A LUT cell that uses its sum or carry output.
    static bool atom_is_arithmetic_mode_lcell(const CDB_ATOM_NODE *a);
};

enum CDB_MAC_MODE : int {
    CDB_MAC_MODE_UNKNOWN = 0,
    CDB_MAC_MODE_M18X18_FULL,
    CDB_MAC_MODE_M18X18_PLUS36,
    CDB_MAC_MODE_M18X18_SYSTOLIC,
    CDB_MAC_MODE_M18X18_SUMOF2,
    CDB_MAC_MODE_M27X27,
};

class CUT_MAC_UNIFIED_UTIL
{
public:
    explicit CUT_MAC_UNIFIED_UTIL(const CDB_ATOM_NODE *atom) : m_atom(atom) {}
    // From the block's "operation_mode" parameter ("m18x18_full", "m27x27", ...).
    CDB_MAC_MODE get_basic_mode() const;
    static const char *mode_name(CDB_MAC_MODE m);

private:
    const CDB_ATOM_NODE *m_atom;
};

// One port of a primitive's port map.
struct WYS_PORT_MAP_ENTRY
{
    bool is_output;
    int port_type;
    int size; // bits
    const char *name;
};

class WYS_INFO
{
public:
    // The name of a primitive type (CDB_PRIMITIVE); "UNKNOWN" for others.
    static const char *get_string_name(uint16_t primitive_type, int implementation = 1);
    static const WYS_PORT_MAP_ENTRY *get_port_map(uint16_t primitive_type, int implementation = 1);
    static int get_port_map_size(uint16_t primitive_type, int implementation = 1);
};

class CUT_DA_UTIL
{
public:
    // The trait "dont_touch" of namespace "rtm" on atoms (category 7): the retimer's reason set.
    static const DTRAIT::TRAIT_DEF *get_rtm_dont_touch_trait_def();
};
