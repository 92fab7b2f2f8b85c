// The fitter's view of a design: cells with numbered inputs and outputs, and nets from one output
// to input pins. The placer (place.h) and the router (route.h) work on it; the flow builds it from
// the atom netlist (place_from_atoms.cpp) and writes the results back (atom locations, routing
// database).
//
// Pin numbering: LUT inputs 0 .. 5, output 0 (a carry cell: inputs 0 and 1, its sum on output 0,
// on output 1 its carry out where logic reads it at a chain's end; its carry links to the
// neighbouring bits are no pins: they are the chain's dedicated wires). Flip-flop input 0 data,
// 1 clock, 2 enable, 3 synchronous clear, 4 asynchronous clear, output 0. RAM / DSP
// inputs 0 .. 79 (input 79 of a RAM is its clock when clocked), outputs 0 .. 39. A LUTRAM numbers
// its pins as a RAM does, its write enable at input 77 and its synchronous clear at 78. Input pad:
// output 0; output pad: input 0.
#pragma once

#include <cstdint>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

enum FIT_CELL_KIND : int {
    FIT_LUT = 0,
    FIT_FF = 1,
    FIT_RAM = 2,
    FIT_DSP = 3,
    FIT_IO_IN = 4,
    FIT_IO_OUT = 5,
    // A LUTRAM: a LAB in memory mode, taken whole (its site is the LAB's first LUT position). Its
    // write enable and synchronous clear reach it over LAB lines, as a flip-flop's enable and
    // clear do.
    FIT_LUTRAM = 6,
    // A PLL: it takes an I/O block of the ring whole (its site is the block's first pad). Its
    // inputs (reference clock first) enter at the block's inputs, its output clock leaves at the
    // block's first output, which drives the device clock lines.
    FIT_PLL = 7,
};

constexpr int FIT_FF_DATA_INPUT = 0;
constexpr int FIT_FF_CLOCK_INPUT = 1;
// A flip-flop's clock enable and synchronous clear (cells of registers that use them; the others
// have the data and clock inputs only). They reach the flip-flop over a LAB line: every
// flip-flop of a LAB on one such signal shares the line (route.h, fit_sink_element).
constexpr int FIT_FF_ENA_INPUT = 2;
constexpr int FIT_FF_SCLR_INPUT = 3;
// A flip-flop's asynchronous clear, over a LAB line as well (DEV_LAB_NUM_ACLR per LAB).
constexpr int FIT_FF_ACLR_INPUT = 4;
constexpr int FIT_MAX_LUT_INPUTS = 6;
constexpr int FIT_BLOCK_INPUTS = 80;
constexpr int FIT_BLOCK_OUTPUTS = 40;
constexpr int FIT_RAM_CLOCK_INPUT = 79;
// A RAM block's second clock (its read side's, on two clocks), on the block's second clock mux.
constexpr int FIT_RAM_CLOCK1_INPUT = 78;
constexpr int FIT_LUTRAM_WE_INPUT = 77;
constexpr int FIT_LUTRAM_SCLR_INPUT = 78;
// Inputs of a PLL (its I/O block has as many pads as this at least).
constexpr int FIT_PLL_INPUTS = 4;

// The clock input of a cell of this kind (a flip-flop's, a RAM's, a LUTRAM's or a DSP block's), else -1.
constexpr int fit_clock_input(FIT_CELL_KIND kind)
{
    return kind == FIT_FF                                               ? FIT_FF_CLOCK_INPUT
           : (kind == FIT_RAM || kind == FIT_LUTRAM || kind == FIT_DSP) ? FIT_RAM_CLOCK_INPUT
                                                                        : -1;
}

// The LAB lines of a flip-flop's controls, by kind: clock enables, synchronous clears and
// asynchronous clears. Each kind has its own lines in every LAB (fit_lab_line_limit); a control
// signal (a net in one polarity) takes a line per fit_lab_line_fanout flip-flops it reaches in
// the LAB. The placer keeps every LAB within its lines, so that every control pin has its line.
enum FIT_LAB_LINE_KIND : int { FIT_LINE_ENA = 0, FIT_LINE_SCLR = 1, FIT_LINE_ACLR = 2, FIT_LINE_KINDS = 3 };
constexpr int fit_lab_line_input(int kind)
{
    return kind == FIT_LINE_ENA ? FIT_FF_ENA_INPUT : kind == FIT_LINE_SCLR ? FIT_FF_SCLR_INPUT : FIT_FF_ACLR_INPUT;
}
int fit_lab_line_limit(int kind);
int fit_lab_line_fanout(int kind, int family);
// Lines n flip-flops on one control signal of the kind take in a LAB.
inline int fit_lab_lines_for(int kind, int family, int n)
{
    const int f = fit_lab_line_fanout(kind, family);
    return n <= 0 ? 0 : (n + f - 1) / f;
}

struct FIT_SINK {
    int cell = -1;
    int input = 0;
    bool operator==(const FIT_SINK &) const = default;
};

struct FIT_CELL {
    FIT_CELL_KIND kind = FIT_LUT;
    int num_inputs = 0;
    int num_outputs = 1;
    uint32_t atom_id = 0; // id of the atom the cell stands for
    std::string name;
    // Net of each input (-1 unconnected) and of each output (-1 unused).
    std::vector<int> input_nets;
    std::vector<int> output_nets;
    // Flip-flops: bit i set when input i reads its net inverted (the LAB line's inversion).
    uint8_t inverted_inputs = 0;
    // Flip-flops: the data input is reached through a routing register of a fit with
    // depopulation (the register takes an element of the route to it, so it needs a route).
    bool data_through_register = false;
};

struct FIT_NET {
    int driver_cell = -1;
    int driver_output = 0;
    std::vector<FIT_SINK> sinks;
    std::string name;
    // Set by FIT_NETLIST::finish: the net drives a register clock, and is routed over the clock
    // network to its clock sinks.
    bool is_clock = false;
    // A data net promoted onto the global network (GLOBAL_SIGNAL ON on its driver): its sinks in
    // logic, RAM and DSP blocks are reached over a device clock line (entered at a LAB line of a
    // clock region's entry block) and a row-clock tap-off of their block; sinks in pads over
    // local routing.
    bool is_global = false;
};

class FIT_NETLIST
{
public:
    int add_cell(FIT_CELL_KIND kind, int num_inputs, int num_outputs, uint32_t atom_id, std::string name);
    // A net from (cell, output); returns its id.
    int add_net(int driver_cell, int driver_output, std::string name);
    void add_sink(int net, int cell, int input);
    // Promotes a data net onto the global network (FIT_NET::is_global).
    void set_global(int net, bool on) { m_nets[net].is_global = on; }
    // Marks a flip-flop's input as read inverted (FIT_CELL::inverted_inputs).
    void set_data_through_register(int cell, bool on) { m_cells[cell].data_through_register = on; }
    void set_inverted_input(int cell, int input, bool on)
    {
        const uint8_t bit = static_cast<uint8_t>(1u << input);
        m_cells[cell].inverted_inputs = on ? (m_cells[cell].inverted_inputs | bit) : (m_cells[cell].inverted_inputs & ~bit);
    }
    // Marks clock nets; call once after building. Returns false with a message on a malformed
    // netlist (pin numbers out of range, a pin on two nets, a LUT with too many inputs).
    bool finish(std::string &error);

    const std::vector<FIT_CELL> &cells() const { return m_cells; }
    const std::vector<FIT_NET> &nets() const { return m_nets; }
    int num_cells(FIT_CELL_KIND kind) const;
    static bool is_clock_pin(const FIT_CELL &cell, int input);
    // The control signal a flip-flop's input of the line kind reads: net * 2 + 1 when inverted,
    // net * 2 when not; -1 for none (not a flip-flop, or the input unconnected).
    int control_signal(int cell, int kind) const;

    // Carry chains: LUT cells (of at most two inputs) joined carry out to carry in, in chain
    // order. The placer puts a chain down consecutive LUT positions of a LAB and on into the LABs
    // below it (fit_carry_position); the links between its cells are not nets. A chain may hold
    // registers of the LABs' carry slots: slot_registers lists (k, flip-flop) for a flip-flop
    // between the carry out of the chain's k-th cell and the next cell's carry in. Such a
    // register stands in the carry slot of the LAB the chain leaves after cell k, so the chain
    // starts at the LUT position of its first LAB that puts each of them there (start, -1 when
    // no start does: two of them not a LAB's cells apart).
    void add_carry_chain(std::vector<int> cells, std::vector<std::pair<int, int>> slot_registers = {});
    const std::vector<std::vector<int>> &carry_chains() const { return m_carry_chains; }
    const std::vector<std::pair<int, int>> &carry_slot_registers(size_t chain) const { return m_carry_slot_registers[chain]; }
    int carry_start(size_t chain) const { return m_carry_starts[chain]; }
    // The LUT positions a chain takes from the first position of its first LAB: its start, one
    // a cell, and one more when logic reads the carry out of its last cell (its output 1), which
    // leaves the chain through the next position's output.
    int carry_positions(size_t chain) const
    {
        const std::vector<int> &cells = m_carry_chains[chain];
        const FIT_CELL &last = m_cells[static_cast<size_t>(cells.back())];
        return std::max(0, m_carry_starts[chain]) + static_cast<int>(cells.size()) +
               (last.output_nets.size() > 1 && last.output_nets[1] >= 0 ? 1 : 0);
    }
    // The LABs a chain takes.
    int carry_labs(size_t chain) const;

private:
    std::vector<FIT_CELL> m_cells;
    std::vector<FIT_NET> m_nets;
    std::vector<std::vector<int>> m_carry_chains;
    std::vector<std::vector<std::pair<int, int>>> m_carry_slot_registers;
    std::vector<int> m_carry_starts;
};

// Where the k-th cell of a carry chain sits, counted from the chain's first LAB: FIT_CARRY_CELLS_PER_LAB
// cells a LAB at its LUT positions in order (z 0, 3, 6, ... 57), then the LAB below (y - 1).
constexpr int FIT_CARRY_CELLS_PER_LAB = 20;
constexpr int fit_carry_lab_offset(int k) { return k / FIT_CARRY_CELLS_PER_LAB; }
constexpr int fit_carry_z(int k) { return (k % FIT_CARRY_CELLS_PER_LAB) * 3; }
