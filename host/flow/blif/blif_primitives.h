// Models a BLIF file may instantiate without defining them, as synthesis tools write them:
// - the hard-block primitives of the VTR benchmark flow: single_port_ram and dual_port_ram (onto
//   the device's RAM blocks), multiply (onto its DSP blocks) and adder (a carry-chain cell of
//   the LABs, one bit: sumout = a ^ b ^ cin, cout the carry, chained cout to cin);
// - the gate cells Yosys writes with `write_blif -icells` ($_AND_, $_MUX_, ...), which become LUTs;
// - the Yosys flip-flop cells, which plain `write_blif` leaves as .subckt: every clocked register
//   cell ($_DFF_P_, $_DFFE_PN_, $_SDFF_PN0_, $_SDFFE_..., $_SDFFCE_..., $_DFF_PN0_, $_DFFE_PN1P_,
//   $_DFFSR_PNN_, $_DFFSRE_...) in every polarity and reset value, each a device register with
//   the enable, synchronous clear and asynchronous clear it uses (the reader says how);
// - latch cells and registers with an asynchronous load, recognised so that the reader can
//   refuse them by name with what to change.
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
    FLIP_FLOP,      // a Yosys clocked register cell
    UNSUPPORTED_FF, // a Yosys latch cell or register with an asynchronous load
};

struct BLIF_PRIMITIVE
{
    std::string name;
    BLIF_PRIMITIVE_KIND kind = BLIF_PRIMITIVE_KIND::GATE;
    std::vector<std::string> inputs;  // pin groups, in order (gates: the function's arguments)
    std::vector<std::string> outputs; // pin groups
    // Gates: the output for the inputs given as bits (bit i: inputs[i]).
    bool (*function)(unsigned) = nullptr;
    // Flip-flops (pins C, D, Q and, when used, E, R and S): clock edge, enable and synchronous
    // reset levels (-1: no such control), synchronous reset value, and whether the reset wins over
    // the enable.
    bool falling_edge = false;
    int enable_level = -1;
    int reset_level = -1;
    int reset_value = 0;
    bool reset_over_enable = true;
    // Asynchronous reset (to 0) and set (to 1): the pin that carries each ('R' or 'S'; 0: none)
    // and its active level. $_DFF_PP1_ sets on R; $_DFFSR_ resets on R and sets on S, the reset
    // winning.
    char async_reset_pin = 0;
    int async_reset_level = -1;
    char async_set_pin = 0;
    int async_set_level = -1;
    // Unsupported cells: what the cell is and what to change, for the reader's message.
    const char *refusal = nullptr;
};

// The primitive a model name stands for, or null (names are compared exactly).
const BLIF_PRIMITIVE *blif_find_primitive(std::string_view model);

// The group of a pin name: "addr[3]" -> "addr", "clk" -> "clk".
std::string_view blif_pin_group(std::string_view pin);

// The position of a pin's group among the primitive's inputs or outputs; -1 when it has none.
int blif_primitive_input(const BLIF_PRIMITIVE &p, std::string_view pin);
int blif_primitive_output(const BLIF_PRIMITIVE &p, std::string_view pin);

// The LUT mask of a gate with its inputs on DATAA.. in the order of p.inputs.
uint64_t blif_gate_lut_mask(const BLIF_PRIMITIVE &p);
