// Atom utilities of the host's atom library that the engine's atom predicates ask: register
// terms (clock inputs, synchronous clears, routing-register marks), DSP and RAM queries, and the
// RAM configuration of a block (mode flags per side, clocks of the physical ports, widths, MIF).
// The answers are read from the atom netlist (host/cdb): primitive kinds, port types and the RAM
// data CDB_RAM_INFO. Used by the engine's atom predicates, block internals and must-register rules.
#pragma once

#include <string>

class CDB_ATOM_NODE;
class CDB_ATOM_ITERM;

// Parameter of a register atom whose value "on" makes its clear input (port 6) a synchronous clear.
inline constexpr const char *CUT_PARAM_SYNCHRONOUS_CLEAR = "SYNCHRONOUS_CLEAR";

// RAM flags (CDB_RAM_FLAG_ENUM values the engine tests).
inline constexpr int CDB_RAM_FLAG_SIMPLE_DUAL_PORT = 3;
inline constexpr int CDB_RAM_FLAG_TRUE_DUAL_PORT = 30;
inline constexpr int CDB_RAM_FLAG_ECC = 82;

class CUT_ATOM_UTIL
{
public:
    // A register that lives in a routing-register slot (primitive kind 401).
    static bool is_hipi_marked_reg(const CDB_ATOM_NODE *atom);
    // The clear input of a register that the register uses as a synchronous clear.
    static bool is_clear_iterm_sclear(const CDB_ATOM_ITERM *iterm);
    static bool is_clear_iterm_sclear_thread_safe(const CDB_ATOM_ITERM *iterm) { return is_clear_iterm_sclear(iterm); }
    // A clock input: a register's clock (7) or a RAM clock (35, 36).
    static bool is_iterm_clock(const CDB_ATOM_ITERM *iterm);
};

class CUT_HIPI_UTIL
{
public:
    static bool is_a_mac(const CDB_ATOM_NODE *atom);
    static bool is_fp_mac(const CDB_ATOM_NODE *atom);
    static bool is_fixed_point_mac(const CDB_ATOM_NODE *atom);
    static bool is_dual_clock_ram(const CDB_ATOM_NODE *atom);
    static bool is_lutram_intrinsic_rom(const CDB_ATOM_NODE *atom);
    static bool is_ddio_in(const CDB_ATOM_NODE *atom);
    static bool is_ddio_out(const CDB_ATOM_NODE *atom);
};

class CUT_RAM_UTIL
{
public:
    // The block's RAM mode flag (3 simple dual port, 30 true dual port; 0 without RAM data).
    static int get_ram_mode(const CDB_ATOM_NODE *atom);
    // Whether the flag holds on side port (0 A, 1 B): the block mode flags hold on both sides,
    // further flags (ECC ...) per side.
    static bool ram_mode_is(const CDB_ATOM_NODE *atom, int port, int flag);
    // Sets a further flag on side port. Flags below 64 live in the RAM data's port flags, higher
    // ones (ECC is 82) in the block parameter "ram_flag_<flag>_<port>" = "on".
    static void set_ram_flag(CDB_ATOM_NODE *atom, int port, int flag);
    // The clock input port type (35, 36) that clocks an input (or output) port type; the maximum
    // input port type when none.
    static int get_physical_port_clock(const CDB_ATOM_NODE *atom, int port_type, bool is_output);
    static int get_data_width(const CDB_ATOM_NODE *atom, int port);
    static int get_enable_coherent_read(const CDB_ATOM_NODE *atom);
    static std::string get_mif_filename(const CDB_ATOM_NODE *atom);
    static bool is_intrinsic_rom(const CDB_ATOM_NODE *atom);
};
