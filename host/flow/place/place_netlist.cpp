// The fitter's netlist view.
#include "host/flow/place/place_netlist.h"

#include <algorithm>
#include <utility>

#include "host/device/device/dev_constants.h"

int fit_lab_line_limit(int kind)
{
    // Any kind other than enable or synchronous clear falls through to the asynchronous clear
    // limit.
    return kind == FIT_LINE_ENA ? DEV_LAB_NUM_CEN : kind == FIT_LINE_SCLR ? DEV_LAB_NUM_SCLR : DEV_LAB_NUM_ACLR;
}

// The divisor of fit_lab_lines_for. For an asynchronous clear it equals the LAB's positions, so
// one signal takes a single line however many flip-flops of the LAB read it.
int fit_lab_line_fanout(int kind, int family)
{
    // An asynchronous-clear line reaches the whole LAB.
    return kind == FIT_LINE_ACLR ? DEV_ALMS_PER_LAB * DEV_POSITIONS_PER_ALM : dev_lab_line_fanout(family);
}

// The id returned is the index into cells(). Every pin starts unconnected at -1; add_net and
// add_sink fill them in.
int FIT_NETLIST::add_cell(FIT_CELL_KIND kind, int num_inputs, int num_outputs, uint32_t atom_id, std::string name)
{
    FIT_CELL c;
    c.kind = kind;
    c.num_inputs = num_inputs;
    c.num_outputs = num_outputs;
    c.atom_id = atom_id;
    c.name = std::move(name);
    c.input_nets.assign(static_cast<size_t>(std::max(0, num_inputs)), -1);
    c.output_nets.assign(static_cast<size_t>(std::max(0, num_outputs)), -1);
    m_cells.push_back(std::move(c));
    return static_cast<int>(m_cells.size()) - 1;
}

// Add the driver cell first: its output_nets entry is written only here, and finish does not make
// up for it. A driver out of range is still stored in the net, so that finish can report it.
int FIT_NETLIST::add_net(int driver_cell, int driver_output, std::string name)
{
    FIT_NET n;
    n.driver_cell = driver_cell;
    n.driver_output = driver_output;
    n.name = std::move(name);
    m_nets.push_back(std::move(n));
    int id = static_cast<int>(m_nets.size()) - 1;
    if (driver_cell >= 0 && driver_cell < static_cast<int>(m_cells.size()) && driver_output >= 0 &&
        driver_output < m_cells[driver_cell].num_outputs)
        m_cells[driver_cell].output_nets[driver_output] = id;
    return id;
}

// The net id must be valid, as it is used unchecked. The cell keeps the first net given to an
// input, but the sink is recorded either way, which is how finish detects a pin connected twice.
void FIT_NETLIST::add_sink(int net, int cell, int input)
{
    m_nets[net].sinks.push_back({cell, input});
    if (cell >= 0 && cell < static_cast<int>(m_cells.size()) && input >= 0 && input < m_cells[cell].num_inputs &&
        m_cells[cell].input_nets[input] < 0)
        m_cells[cell].input_nets[input] = net;
}

bool FIT_NETLIST::is_clock_pin(const FIT_CELL &cell, int input)
{
    // fit_clock_input gives -1 for kinds without a clock, so the sign test stops an input of -1
    // from matching. Input 78 is a clock only on a RAM that also has input 79; on a LUTRAM it is
    // the synchronous clear.
    return input >= 0 && (input == fit_clock_input(cell.kind) || (cell.kind == FIT_RAM && input == FIT_RAM_CLOCK1_INPUT &&
                                                                   cell.num_inputs > FIT_RAM_CLOCK_INPUT));
}

int FIT_NETLIST::control_signal(int cell, int kind) const
{
    const FIT_CELL &c = m_cells[cell];
    const int input = fit_lab_line_input(kind);
    if (c.kind != FIT_FF || input >= c.num_inputs || c.input_nets[input] < 0)
        return -1;
    // The two polarities of a net are different signals: net 12 gives 24 plain and 25 inverted, so
    // they do not share a LAB line.
    return c.input_nets[input] * 2 + ((c.inverted_inputs >> input) & 1);
}

int FIT_NETLIST::num_cells(FIT_CELL_KIND kind) const
{
    int n = 0;
    for (const auto &c : m_cells)
        n += c.kind == kind;
    return n;
}

// The checks build on each other: pin counts, then net ends, then carry chains, each relying on
// the ranges tested before it. It stops at the first error, with clock marks set only on the nets
// reached so far.
bool FIT_NETLIST::finish(std::string &error)
{
    const int ncells = static_cast<int>(m_cells.size());
    for (size_t i = 0; i < m_cells.size(); ++i) {
        const auto &c = m_cells[i];
        // Kinds not named here, the input pads, may have no inputs.
        int max_in = c.kind == FIT_LUT ? FIT_MAX_LUT_INPUTS
                     : c.kind == FIT_FF ? FIT_FF_ACLR_INPUT + 1
                     : (c.kind == FIT_RAM || c.kind == FIT_DSP || c.kind == FIT_LUTRAM) ? FIT_BLOCK_INPUTS
                     : c.kind == FIT_IO_OUT ? 1
                     : c.kind == FIT_PLL    ? FIT_PLL_INPUTS
                                            : 0;
        int max_out = (c.kind == FIT_RAM || c.kind == FIT_DSP || c.kind == FIT_LUTRAM) ? FIT_BLOCK_OUTPUTS
                      : c.kind == FIT_IO_OUT                                               ? 0
                      : c.kind == FIT_LUT                                                  ? 2 // a carry cell's carry out
                                                                                           : 1;
        if (c.num_inputs > max_in || c.num_outputs > max_out) {
            error = "cell '" + c.name + "' has more pins than its site offers";
            return false;
        }
    }
    // The net found on each input pin, rebuilt from the sink lists because input_nets keeps only
    // the first net.
    std::vector<std::vector<int>> seen(m_cells.size());
    for (size_t c = 0; c < m_cells.size(); ++c)
        seen[c].assign(static_cast<size_t>(m_cells[c].num_inputs), -1);
    for (size_t n = 0; n < m_nets.size(); ++n) {
        auto &net = m_nets[n];
        if (net.driver_cell < 0 || net.driver_cell >= ncells || net.driver_output < 0 ||
            net.driver_output >= m_cells[net.driver_cell].num_outputs) {
            error = "net '" + net.name + "' has no valid driver";
            return false;
        }
        // Worked out afresh from the sinks; a single clock pin among them marks the whole net.
        net.is_clock = false;
        for (const auto &s : net.sinks) {
            if (s.cell < 0 || s.cell >= ncells || s.input < 0 || s.input >= m_cells[s.cell].num_inputs) {
                error = "net '" + net.name + "' has a sink pin out of range";
                return false;
            }
            // Also met when one net lists the same pin twice.
            if (seen[s.cell][s.input] >= 0) {
                error = "input " + std::to_string(s.input) + " of cell '" + m_cells[s.cell].name + "' is on two nets";
                return false;
            }
            seen[s.cell][s.input] = static_cast<int>(n);
            if (is_clock_pin(m_cells[s.cell], s.input))
                net.is_clock = true;
        }
    }
    std::vector<bool> chained(m_cells.size(), false);
    for (const auto &chain : m_carry_chains)
        for (int c : chain) {
            if (c < 0 || c >= ncells || m_cells[c].kind != FIT_LUT || m_cells[c].num_inputs > 2) {
                error = "a carry chain holds a cell that is not a LUT of at most two inputs";
                return false;
            }
            // A cell repeated within one chain is caught here too.
            if (chained[c]) {
                error = "cell '" + m_cells[c].name + "' is on two carry chains";
                return false;
            }
            chained[c] = true;
        }
    for (size_t c = 0; c < m_cells.size(); ++c)
        if (m_cells[c].kind == FIT_LUT && m_cells[c].num_outputs > 1 && !chained[c]) {
            error = "LUT '" + m_cells[c].name + "' has a carry out but is on no carry chain";
            return false;
        }
    // The last cell is left out: its carry out may feed logic, through the extra position that
    // carry_positions adds. For the others the next cell follows directly, leaving no such
    // position.
    for (const auto &chain : m_carry_chains)
        for (size_t k = 0; k + 1 < chain.size(); ++k)
            if (m_cells[chain[k]].output_nets.size() > 1 && m_cells[chain[k]].output_nets[1] >= 0) {
                error = "carry chain cell '" + m_cells[chain[k]].name + "' drives logic from its carry out";
                return false;
            }
    return true;
}

// The cells, slot registers and start are pushed together, so that one chain index fits all three
// lists.
void FIT_NETLIST::add_carry_chain(std::vector<int> cells, std::vector<std::pair<int, int>> slot_registers)
{
    // Each slot register follows the last cell of a LAB: (start + k) % cells a LAB is the last.
    int start = 0;
    if (!slot_registers.empty()) {
        const int last = FIT_CARRY_CELLS_PER_LAB - 1;
        // The first register fixes the start. After cell 4 it is 19 - 4 = 15, as 15 + 4 = 19 is
        // the LAB's last cell. After cell 25 the remainder is -6, which the added 20 turns into
        // 14, and 14 + 25 = 39 is again a last cell.
        start = ((last - slot_registers.front().first) % FIT_CARRY_CELLS_PER_LAB + FIT_CARRY_CELLS_PER_LAB) %
                FIT_CARRY_CELLS_PER_LAB;
        // The other registers must agree with that start: 4 and 24 do, while 4 and 10 give (15 +
        // 10) % 20 = 5 and so -1. The start is not restored once it is -1.
        for (const auto &[k, ff] : slot_registers)
            if ((start + k) % FIT_CARRY_CELLS_PER_LAB != last)
                start = -1;
    }
    m_carry_chains.push_back(std::move(cells));
    m_carry_slot_registers.push_back(std::move(slot_registers));
    m_carry_starts.push_back(start);
}

int FIT_NETLIST::carry_labs(size_t chain) const
{
    // The LAB of the last position, plus one: 20 positions give 19 / 20 + 1 = 1 LAB, 21 give 2.
    // The chain must hold a cell, since carry_positions reads its last one.
    return fit_carry_lab_offset(carry_positions(chain) - 1) + 1;
}
