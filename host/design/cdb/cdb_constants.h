// Numeric codes of the host's atom netlist: port types, atom type codes, atom kind codes,
// primitive kinds, atom bits and connection states. The retiming engine compares these by
// number, so every value here is the one the engine uses; the names are ours.
// Used by the atom netlist (host/design/cdb), its utilities (host/design/cut), the BLIF import/export and
// every engine component that asks about atoms.
#pragma once

#include <cstdint>

// Input port types (the host's DB_INPUT_PORT_TYPE). A port type with a literal index names one
// pin of an atom (a bus member of a port).
enum DB_INPUT_PORT_TYPE : int {
    DB_IPORT_NONE = 0,
    DB_IPORT_ACLR_ALT = 1,
    DB_IPORT_CARRY_IN = 2,
    DB_IPORT_SHARE_IN = 3,
    DB_IPORT_CLR = 6,        // clear: asynchronous unless the register says it is synchronous
    DB_IPORT_CLK = 7,        // register clock
    DB_IPORT_ENA = 8,        // register clock enable
    DB_IPORT_DATAA = 12,     // LUT data inputs 12..19 (A..H)
    DB_IPORT_DATAB = 13,
    DB_IPORT_DATAC = 14,
    DB_IPORT_DATAD = 15,
    DB_IPORT_DATAE = 16,
    DB_IPORT_DATAF = 17,
    DB_IPORT_DATAG = 18,
    DB_IPORT_DATAH = 19,
    DB_IPORT_D = 20,         // register data
    DB_IPORT_SCLR = 30,      // synchronous clear
    DB_IPORT_SLOAD = 31,     // synchronous load (second synchronous control)
    DB_IPORT_ASDATA = 32,    // load data
    DB_IPORT_LOAD = 33,      // load
    DB_IPORT_CLK0 = 35,      // RAM clock 0
    DB_IPORT_CLK1 = 36,      // RAM clock 1
    DB_IPORT_APRE = 39,      // further asynchronous controls
    DB_IPORT_ACLR = 40,
    DB_IPORT_LUTRAM_WE = 41, // LUTRAM write enable
    DB_IPORT_LUTRAM_DATAIN = 42,
    DB_IPORT_LUTRAM_WADDR = 83,
    DB_IPORT_RAM_PORTA_WE = 90,
    DB_IPORT_RAM_PORTB_WE = 102,
    DB_IPORT_RAM_WRITE_SIDE = 109, // inputs of the write side (data, write address)
    DB_IPORT_RAM_READ_SIDE = 110,  // inputs of the read side (read address)
    DB_IPORT_DSP_CASCADE_IN = 244,
    DB_IPORT_CARRY_IN_ALT = 273,
    DB_IPORT_IO_DATAIN = 300,      // data input of an output pin
    DB_IPORT_BLACKBOX_IN = 301,    // input of a black box or a generic block, literal index = pin
    DB_IPORT_HIER_OUT = 302,       // the input of an output port node inside a child netlist
    // DSP data inputs (literal index = pin): a number among the engine's DSP register inputs, so
    // that they are register sites wherever the engine takes a DSP block's inputs as such.
    DB_IPORT_MAC_DATA = 408,
    DB_IPORT_DSP_CASCADE_IN2 = 543,
    DB_INPUT_PORT_TYPE_MAX = 1024, // dsym_get_max_enum<DB_INPUT_PORT_TYPE>(): "none"
};

// Output port types (the host's DB_OUTPUT_PORT_TYPE).
enum DB_OUTPUT_PORT_TYPE : int {
    DB_OPORT_CARRY_OUT = 0,
    DB_OPORT_SUM_OUT = 8,
    DB_OPORT_COMB_OUT = 9,   // LUT output
    DB_OPORT_REG_OUT = 10,   // register Q
    DB_OPORT_RAM_PORTA_OUT = 41,
    DB_OPORT_RAM_PORTB_OUT = 42,
    DB_OPORT_DSP_CASCADE_OUT = 223,
    DB_OPORT_SHARE_OUT = 252,
    DB_OPORT_IO_DATAOUT = 300,    // data output of an input pin
    DB_OPORT_BLACKBOX_OUT = 301,  // output of a black box or a generic block, literal index = pin
    DB_OPORT_HIER_IN = 302,       // the output of an input port node inside a child netlist
    DB_OPORT_MAC_OUT = 303,       // DSP result
    DB_OPORT_DSP_CASCADE_OUT2 = 800,
    DB_OUTPUT_PORT_TYPE_MAX = 1024, // dsym_get_max_enum<DB_OUTPUT_PORT_TYPE>()
    // The two pseudo output ports of a register: the clock-enable loop and the Q feedback.
    DB_OPORT_PSEUDO_CE_LOOP = DB_OUTPUT_PORT_TYPE_MAX + 1,
    DB_OPORT_PSEUDO_QFBK = DB_OUTPUT_PORT_TYPE_MAX + 2,
};

// Atom type codes (16-bit; the host's atom-type enumeration as create_atom takes it).
namespace CDB_ATOM_TYPE {
constexpr uint16_t DDIO_IN = 20;
constexpr uint16_t DDIO_OUT = 22;
constexpr uint16_t FF = 31;
constexpr uint16_t FP_MAC = 32;
constexpr uint16_t PLL_ALT = 95;
constexpr uint16_t IO_IN = 120;    // input pin
constexpr uint16_t IO_OUT = 121;   // output pin
constexpr uint16_t HIER_PORT = 130; // port node of a child netlist
constexpr uint16_t BLACKBOX = 131;
constexpr uint16_t GENERIC = 132;   // a hard block of unknown function
constexpr uint16_t KELMAR_LOGIC_MODULE = 140;
constexpr uint16_t LCELL_COMB = 202;
constexpr uint16_t LUTRAM = 213;
constexpr uint16_t MAC = 215;
constexpr uint16_t PARTITION_STUB = 221;
constexpr uint16_t RAM = 224;
constexpr uint16_t PLL = 248;
} // namespace CDB_ATOM_TYPE

// Atom kind codes (16-bit; the kind query the hierarchical iterator tests).
constexpr uint16_t ATOM_KIND_ATOM = 1;
constexpr uint16_t ATOM_KIND_BLACKBOX = 2;
constexpr uint16_t ATOM_KIND_HIER_PORT = 3;
// An atom that stands for a partition boundary: walked at the top level, passed over in
// child netlists by the hierarchical walk in mode 1.
constexpr uint16_t ATOM_KIND_PARTITION_STUB = 221;

// Primitive (WYSIWYG) type codes: the primitive the atom was made from. A logic cell is 45,
// the register primitives are 46..51 and 73..78, a logic module 62, a PLL 168.
namespace CDB_PRIMITIVE {
constexpr uint16_t LCELL = 45;
constexpr uint16_t FF = 46;
constexpr uint16_t FF_LAST = 51;
constexpr uint16_t FF2_FIRST = 73;
constexpr uint16_t FF2_LAST = 78;
constexpr uint16_t LOGIC_MODULE = 62;
constexpr uint16_t PLL = 168;
constexpr uint16_t RAM = 100;
constexpr uint16_t LUTRAM = 101;
constexpr uint16_t MAC = 102;
constexpr uint16_t IO = 103;
constexpr uint16_t OTHER = 110;
constexpr uint16_t UNKNOWN = 511; // the maximum of the enumeration: "UNKNOWN"
} // namespace CDB_PRIMITIVE

// Primitive kinds of register atoms (32-bit; set through the atom's kind setter).
constexpr uint32_t CDB_PRIM_KIND_NONE = 0;
constexpr uint32_t CDB_PRIM_KIND_LAB_REG = 392;
constexpr uint32_t CDB_PRIM_KIND_HIPI_REG = 401;

// Atom bits (numbered flags, each legal on some atoms only).
constexpr int CDB_ATOM_BIT_EXTENDED_MODE = 44; // LUT cell in extended (7-input) mode
constexpr int CDB_ATOM_BIT_55 = 55;
constexpr int CDB_ATOM_BIT_CLEAR_IS_SYNC = 12;   // register: the clear input is a synchronous clear
constexpr int CDB_ATOM_BIT_PERIPHERY_FF = 13;    // register: lives in the periphery
constexpr int CDB_ATOM_BIT_CMP_GENERATED = 14;   // made by the compiler (the retimer), not the user
constexpr int CDB_ATOM_BIT_42 = 42;              // register: dedicated-path register turned off
constexpr int CDB_ATOM_BIT_COUNT = 64;

// Power-up values of a register (BLIF initial values 0..3).
constexpr int CDB_POWER_UP_LOW = 0;
constexpr int CDB_POWER_UP_HIGH = 1;
constexpr int CDB_POWER_UP_DONT_CARE = 2;
constexpr int CDB_POWER_UP_UNKNOWN = 3;

// Location index: a placement gid, -1 for none; bit 31 set for a routing gid.
constexpr int32_t CDB_NO_LOCATION = -1;
constexpr uint32_t CDB_ROUTING_GID_BIT = 0x80000000u;

// Constant ties of an input term.
constexpr int CDB_TIE_NONE = 0;
constexpr int CDB_TIE_GND = 1;
constexpr int CDB_TIE_VCC = 2;

// Connect states of an input term taken off its source: left open, or about to be connected to
// another source (the retimer's clock moves).
constexpr int CDB_CONNECT_STATE_OPEN = 0;
constexpr int CDB_CONNECT_STATE_RECONNECT = 2;

// Traversal of queries: 0 stays in one netlist, 1 follows connections through the hierarchy,
// 2 (iterators only) also delivers black boxes after their children.
using CDB_TRAVERSE = int32_t;
constexpr CDB_TRAVERSE CDB_TRAVERSE_FLAT = 0;
constexpr CDB_TRAVERSE CDB_TRAVERSE_HIER = 1;
constexpr CDB_TRAVERSE CDB_TRAVERSE_HIER_WITH_BOXES = 2;

// The widest LUT the device implements in normal mode.
constexpr int CDB_MAX_LUT_INPUTS = 6;

// Largest value of a host enumeration ("none" for a port type).
template <typename E> constexpr int dsym_get_max_enum();
template <> constexpr int dsym_get_max_enum<DB_INPUT_PORT_TYPE>() { return DB_INPUT_PORT_TYPE_MAX; }
template <> constexpr int dsym_get_max_enum<DB_OUTPUT_PORT_TYPE>() { return DB_OUTPUT_PORT_TYPE_MAX; }

// Printable names of port types ("DATAA", "Q", ...); pseudo ports and unknown values get a
// generic text.
const char *dsym_enum_to_string(DB_INPUT_PORT_TYPE t);
const char *dsym_enum_to_string(DB_OUTPUT_PORT_TYPE t);
