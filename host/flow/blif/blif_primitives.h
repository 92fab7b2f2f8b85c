// Models a BLIF file may instantiate without defining them, as synthesis tools write them:
// - the hard-block primitives of the VTR benchmark flow: single_port_ram and dual_port_ram (onto
//   the device's RAM blocks), multiply (onto its DSP blocks) and adder (a carry-chain cell of
//   the LABs, one bit: sumout = a ^ b ^ cin, cout the carry, chained cout to cin);
// - the gate cells Yosys writes with `write_blif -icells` ($_AND_, $_MUX_, ...), which become LUTs;
// - the Yosys flip-flop cells with a clock enable and synchronous reset ($_DFFE_PP_, $_SDFF_PN0_,
//   $_SDFFE_..., $_SDFFCE_...), which plain `write_blif` leaves as .subckt: a register with the
//   device's own enable and synchronous clear where the cell's controls are those (see
//   blif_register_keeps_controls), else a register whose enable and reset are folded into a
//   LUT in front of its data input. Cells with an asynchronous reset or set and latch cells are
//   recognised so that the reader can refuse them by name.
// Pins are named as the tools name them; a bus pin "addr[3]" belongs to the group "addr".
// Used by the BLIF reader.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class BLIF_PRIMITIVE_KIND {
    SINGLE_PORT_RAM,
    DUAL_PORT_RAM,
    MULTIPLY,
    ADDER,
    GATE,           // a Yosys gate cell: one output Y, a function of its inputs
    FLIP_FLOP,      // a Yosys flip-flop cell with synchronous controls only
    UNSUPPORTED_FF, // a Yosys cell with an asynchronous control, or a latch cell
};

struct BLIF_PRIMITIVE
{
    std::string name;
    BLIF_PRIMITIVE_KIND kind = BLIF_PRIMITIVE_KIND::GATE;
    std::vector<std::string> inputs;  // pin groups, in order (gates: the function's arguments)
    std::vector<std::string> outputs; // pin groups
    // Gates: the output for the inputs given as bits (bit i: inputs[i]).
    bool (*function)(unsigned) = nullptr;
    // Flip-flops (pins C, D, Q and, when used, E and R): clock edge, enable and reset levels
    // (-1: no such pin), reset value, and whether the reset wins over the enable.
    bool falling_edge = false;
    int enable_level = -1;
    int reset_level = -1;
    int reset_value = 0;
    bool reset_over_enable = true;
};

// Whether a flip-flop cell's controls are the device register's own: an active-high enable
// and an active-high synchronous reset to 0. Such a register keeps them as its ENA and SCLR
// inputs (next = ENA ? (SCLR ? 0 : D) : Q); a reset that acts without the enable ($_SDFFE_)
// also enables the register (ENA = E | R).
bool blif_register_keeps_controls(const BLIF_PRIMITIVE &p);

// The primitive a model name stands for, or null (names are compared exactly).
const BLIF_PRIMITIVE *blif_find_primitive(std::string_view model);

// The group of a pin name: "addr[3]" -> "addr", "clk" -> "clk".
std::string_view blif_pin_group(std::string_view pin);

// The position of a pin's group among the primitive's inputs or outputs; -1 when it has none.
int blif_primitive_input(const BLIF_PRIMITIVE &p, std::string_view pin);
int blif_primitive_output(const BLIF_PRIMITIVE &p, std::string_view pin);

// The LUT mask of a gate with its inputs on DATAA.. in the order of p.inputs.
uint64_t blif_gate_lut_mask(const BLIF_PRIMITIVE &p);
