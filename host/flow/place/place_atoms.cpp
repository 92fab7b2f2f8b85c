// The fitter's bridge to the atom netlist (see place_atoms.h).
#include "host/flow/place/place_atoms.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <set>
#include <unordered_map>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_constants.h"
#include "host/design/cdb/cdb_re_routing.h"
#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/flow/place/place_depop.h"
#include "host/device/u2b2/u2b2_port_map.h"
#include "host/timing/pti/pti_delay_annotator.h"

namespace {

// Element types of ports start here. The wires and pins that write_net_route adds take their type
// from the device's element enum instead, so the two kinds stay apart as long as that enum remains
// below the stitch type, one under this base.
constexpr int FIT_RDB_PORT_TYPE_BASE = 1 << 20;

// Element type of the stitch records (no port, no routing element).
constexpr int FIT_RDB_STITCH_TYPE = FIT_RDB_PORT_TYPE_BASE - 1;

// Picks the wires after which write_net_route cuts a net's tree with a stitch pair. Changing the
// set changes how the stored trees are split, not which wires a net uses.
bool is_long_wire(DEV_ELEMENT_ENUM k)
{
    return k == DEV_ELEMENT_H24 || k == DEV_ELEMENT_V16 || k == DEV_ELEMENT_H12 || k == DEV_ELEMENT_V8;
}

// The range test relies on the DATAA to DATAH port types being consecutive; the callers rely on
// the same when they subtract DB_IPORT_DATAA to get an input's position in the cell.
bool is_data_port(int port_type)
{
    return port_type >= DB_IPORT_DATAA && port_type <= DB_IPORT_DATAH;
}

// A register of a LAB's carry slot: a flip-flop whose data comes from an adder's carry out and
// whose output feeds an adder's carry in alone (the register a retime puts where a chain leaves a
// LAB). Its two carry connections are the slot's own links, not nets.
bool is_carry_slot_ff(const CDB_ATOM_NODE *atom)
{
    // Null is accepted and gives false, so callers can hand over the atom of a term without
    // testing it first.
    if (!atom || !atom->is_ff())
        return false;
    const CDB_ATOM_ITERM *d = atom->get_input_term_by_type(DB_IPORT_D);
    const CDB_ATOM_OTERM *src = d ? d->get_source(CDB_TRAVERSE_HIER) : nullptr;
    if (!src || src->get_port_type() != DB_OPORT_CARRY_OUT || !fit_is_carry_cell(src->get_atom()))
        return false;
    const CDB_ATOM_OTERM *q = atom->get_output_term_by_type(DB_OPORT_REG_OUT);
    if (!q)
        return false;
    // The single sink is part of the definition. A register that feeds a carry in and a LUT as
    // well is treated as an ordinary flip-flop, and fit_build_from_atoms then refuses the adder
    // behind it, because its carry in comes neither from a carry out nor from a slot register.
    const std::vector<CDB_ATOM_ITERM *> sinks = fit_routed_sinks(q);
    return sinks.size() == 1 && sinks.front()->get_port_type() == DB_IPORT_CARRY_IN &&
           fit_is_carry_cell(sinks.front()->get_atom());
}

} // namespace

// Packs a port into one element type, so that equal ports share a type across nets. Bit 19 marks
// an output, bits 9 to 18 hold the port type and bits 0 to 8 the literal index. Output port type 3
// with index 5 gives 1048576 + 524288 + 3 * 512 + 5 = 1574405. The fields keep ports distinct for
// port types up to 1023 and indexes up to 511.
int fit_rdb_port_type(int port_type, int literal_index, bool is_output)
{
    return FIT_RDB_PORT_TYPE_BASE + (is_output ? (1 << 19) : 0) + (port_type & 0x3FF) * 512 + (literal_index & 0x1FF);
}

DEV_DESIGN_NEEDS fit_design_needs(const FIT_NETLIST &netlist, int family)
{
    // Carry cells are FIT_LUT cells too, so their number is taken off the LUT count below and they
    // count through carry_labs alone. With 100 LUT cells and one chain of 24 bits, luts is 76 and
    // the chain adds its whole LABs.
    DEV_DESIGN_NEEDS needs;
    // A carry chain takes whole LABs (a column of them for a chain longer than a LAB).
    int chained = 0;
    for (size_t i = 0; i < netlist.carry_chains().size(); ++i) {
        chained += static_cast<int>(netlist.carry_chains()[i].size());
        needs.carry_labs += netlist.carry_labs(i);
    }
    needs.luts = netlist.num_cells(FIT_LUT) - chained;
    needs.ffs = netlist.num_cells(FIT_FF);
    needs.rams = netlist.num_cells(FIT_RAM);
    needs.lutrams = netlist.num_cells(FIT_LUTRAM);
    needs.dsps = netlist.num_cells(FIT_DSP);
    // A PLL takes an I/O block of pads whole.
    needs.ios = netlist.num_cells(FIT_IO_IN) + netlist.num_cells(FIT_IO_OUT) +
                netlist.num_cells(FIT_PLL) * DEV_DEVICE_SHAPE{}.io_pads_per_block;
    // The LAB lines of the control signals: every signal's flip-flops packed as tightly as its
    // lines allow, and the lines of each kind shared out over the LABs.
    std::map<std::pair<int, int>, int> ffs; // (kind, signal) -> flip-flops
    // Counts by kind and signal together, so a signal used both as an enable and as a clear needs
    // lines of both kinds. A negative control_signal means the cell has no signal of that kind.
    for (int c = 0; c < static_cast<int>(netlist.cells().size()); ++c)
        for (int k = 0; k < FIT_LINE_KINDS; ++k)
            if (const int sig = netlist.control_signal(c, k); sig >= 0)
                ++ffs[{k, sig}];
    std::array<long long, FIT_LINE_KINDS> lines{};
    // The lines are worked out signal by signal before they are summed, because flip-flops with
    // different signals cannot share a line: two signals with one flip-flop each cost more than
    // one signal with two.
    for (const auto &[key, n] : ffs)
        lines[key.first] += fit_lab_lines_for(key.first, family, n);
    // Rounds up, since a partly used LAB is still a LAB: 7 lines at a limit of 2 give (7 + 1) / 2
    // = 4. The kinds are combined by maximum and not by sum, as one LAB offers lines of each kind
    // at once.
    for (int k = 0; k < FIT_LINE_KINDS; ++k)
        needs.control_labs = std::max<long long>(needs.control_labs, (lines[k] + fit_lab_line_limit(k) - 1) / fit_lab_line_limit(k));
    return needs;
}

// Works in three steps: a cell for each fitted atom, then the nets, then the carry chains. The
// nets have to wait for the cells because a driver may be visited before its sinks, and they find
// those through iterm_pin. On false the error is set and the view is left partly built, so the
// caller must not use it.
bool fit_build_from_atoms(const CDB_ATOM_NETLIST &atoms, FIT_ATOM_VIEW &view, std::string &error)
{
    view = FIT_ATOM_VIEW{};
    FIT_NETLIST &nl = view.netlist;
    // Holds the inputs that are reached by routing. A term left out of it, such as a carry in, the
    // data of a carry slot's register or a second clock port on the same clock, gets no sink when
    // the nets are made.
    std::unordered_map<const CDB_ATOM_ITERM *, std::pair<int, int>> iterm_pin; // -> cell, input
    // Adds one cell and its entries in the three vectors of the view. These are indexed by cell id
    // from here on, so they must grow together with the netlist. A null in ins keeps its position
    // as an unconnected input, so the inputs after it keep their numbers.
    auto add = [&](CDB_ATOM_NODE *atom, FIT_CELL_KIND kind, std::vector<const CDB_ATOM_ITERM *> ins,
                   std::vector<const CDB_ATOM_OTERM *> outs) {
        int cell = nl.add_cell(kind, static_cast<int>(ins.size()), static_cast<int>(outs.size()), atom->get_id(),
                               atom->get_string_hpath());
        for (size_t i = 0; i < ins.size(); ++i)
            if (ins[i])
                iterm_pin[ins[i]] = {cell, static_cast<int>(i)};
        view.cell_atom.push_back(atom);
        view.cell_iterms.push_back(std::move(ins));
        view.cell_oterms.push_back(std::move(outs));
    };
    std::vector<int> carry_cells; // cells of carry cells, in netlist order
    // The leaf atoms of every netlist; nets run from their drivers through black-box boundaries.
    auto routed = [](const CDB_ATOM_ITERM *t) { return t && t->get_source(CDB_TRAVERSE_HIER) != nullptr; };
    for (CDB_ATOM_NODE *atom : atoms.nodes(CDB_TRAVERSE_HIER)) {
        if (atom->is_box() || atom->is_hier_port())
            continue;
        const std::string who = "atom '" + atom->get_string_hpath() + "'";
        // Tested before the plain LUT branch, because a carry cell is an lcell_comb as well and
        // would otherwise be refused there for its carry in.
        if (atom->is_lcell_comb() && fit_is_carry_cell(atom)) {
            // A carry cell: its data inputs and its sum are pins; its carry links are the chain's.
            std::vector<const CDB_ATOM_ITERM *> ins(2, nullptr);
            int used = 0;
            for (const CDB_ATOM_ITERM *t : atom->iterms()) {
                const int p = t->get_port_type();
                // The carry in is dropped here, so no net is routed to it; next_in_chain follows
                // that link later. Inputs without a source are dropped before their port type is
                // looked at, so an unconnected port of another type is no error.
                if (p == DB_IPORT_CARRY_IN || !routed(t))
                    continue;
                if (p != DB_IPORT_DATAA && p != DB_IPORT_DATAB) {
                    error = who + ": carry cell input of port type " + std::to_string(p) + " is not fitted";
                    return false;
                }
                ins[p - DB_IPORT_DATAA] = t;
                used = std::max(used, p - DB_IPORT_DATAA + 1);
            }
            // Cut to the highest input in use. With DATAB alone connected the cell has two inputs,
            // the first one null; with neither connected it has none.
            ins.resize(static_cast<size_t>(used));
            // The size before add is the id that the new cell is about to get, so this has to stay
            // ahead of the add call.
            carry_cells.push_back(static_cast<int>(view.cell_atom.size()));
            // Output 1: the carry out of a chain's last bit, when logic reads it (it leaves the
            // chain through the next LUT position, fit_carry_positions).
            add(atom, FIT_LUT, ins,
                {atom->get_output_term_by_type(DB_OPORT_SUM_OUT), atom->get_output_term_by_type(DB_OPORT_CARRY_OUT)});
        } else if (atom->is_lcell_comb()) {
            // Inputs keep the position of their port instead of being packed together: a LUT that
            // uses DATAA and DATAD ends up with four inputs, of which 1 and 2 are null. The pin
            // numbers therefore still tell which LUT port a net drives.
            std::vector<const CDB_ATOM_ITERM *> ins(FIT_MAX_LUT_INPUTS, nullptr);
            int used = 0;
            for (const CDB_ATOM_ITERM *t : atom->iterms()) {
                if (!routed(t))
                    continue;
                int p = t->get_port_type();
                // Both tests are needed: the first keeps the subtraction in range, the second
                // refuses data ports beyond the inputs that a fitted LUT has.
                if (!is_data_port(p) || p - DB_IPORT_DATAA >= FIT_MAX_LUT_INPUTS) {
                    error = who + ": LUT input of port type " + std::to_string(p) + " is not fitted";
                    return false;
                }
                ins[p - DB_IPORT_DATAA] = t;
                used = std::max(used, p - DB_IPORT_DATAA + 1);
            }
            ins.resize(static_cast<size_t>(used));
            add(atom, FIT_LUT, ins, {atom->get_output_term_by_type(DB_OPORT_COMB_OUT)});
        } else if (fit_is_routing_register(atom)) {
            // Has to come ahead of the flip-flop branches, or the register would become a cell
            // with a site of its own. No cell is made for it, so the nets below are built with
            // fit_routed_sinks instead of the plain fanout.
            continue; // part of a wire (place_depop.h)
        } else if (atom->is_ff() && is_carry_slot_ff(atom)) {
            // Its data and output are the carry slot's links: the clock is its one routed input.
            const CDB_ATOM_ITERM *clk = nullptr;
            for (const CDB_ATOM_ITERM *t : atom->iterms()) {
                // The data term is passed over and so stays out of iterm_pin. As a result the
                // carry out that feeds it gets no net, and the link is followed by slot_register
                // instead.
                if (!routed(t) || t->get_port_type() == DB_IPORT_D)
                    continue;
                if (t->get_port_type() != DB_IPORT_CLK) {
                    error = "register '" + atom->get_string_hpath() +
                            "' between a carry out and a carry in has controls besides its clock; the register of a "
                            "LAB's carry slot takes a clock alone";
                    return false;
                }
                clk = t;
            }
            // The null stands in for the data input, so that the clock keeps the same input number
            // as on an ordinary flip-flop.
            add(atom, FIT_FF, {nullptr, clk}, {atom->get_output_term_by_type(DB_OPORT_REG_OUT)});
        } else if (atom->is_ff()) {
            // Starts with data and clock alone. The vector grows further down only when a control
            // is connected, so readers must test its size before they look at a control input.
            std::vector<const CDB_ATOM_ITERM *> ins(2, nullptr);
            for (const CDB_ATOM_ITERM *t : atom->iterms()) {
                if (!routed(t))
                    continue;
                const int p = t->get_port_type();
                // The controls on LAB lines: enable, synchronous clear (a clear the register
                // marks synchronous too) and asynchronous clear.
                const bool sync_clear = p == DB_IPORT_CLR && atom->test_bit(CDB_ATOM_BIT_CLEAR_IS_SYNC);
                // The order of the tests matters: a CLR marked synchronous must be caught as a
                // synchronous clear before the plain CLR test sends it to the asynchronous line.
                // Data and clock also yield -1 here, which is why they are handled before the test
                // for a negative line.
                const int line = p == DB_IPORT_ENA                                 ? FIT_FF_ENA_INPUT
                                 : p == DB_IPORT_SCLR || sync_clear                 ? FIT_FF_SCLR_INPUT
                                 : p == DB_IPORT_CLR || p == DB_IPORT_ACLR || p == DB_IPORT_ACLR_ALT ? FIT_FF_ACLR_INPUT
                                                                                     : -1;
                if (p == DB_IPORT_D || p == DB_IPORT_CLK) {
                    ins[p == DB_IPORT_D ? FIT_FF_DATA_INPUT : FIT_FF_CLOCK_INPUT] = t;
                    continue;
                }
                if (line < 0) {
                    error = who + (p == DB_IPORT_APRE ? ": register preset is not fitted (the device's registers have an "
                                                        "asynchronous clear only)"
                                                      : ": register input of port type " + std::to_string(p) + " is not fitted");
                    return false;
                }
                ins.resize(std::max<size_t>(ins.size(), static_cast<size_t>(line) + 1), nullptr);
                // Different ports can land on the same line. SCLR together with a CLR marked
                // synchronous both want FIT_FF_SCLR_INPUT, and CLR together with ACLR both want
                // FIT_FF_ACLR_INPUT; overwriting the entry would silently lose one of the two
                // signals.
                if (ins[line]) {
                    error = who + ": two register inputs on its " +
                            (line == FIT_FF_ENA_INPUT ? "clock enable" : line == FIT_FF_SCLR_INPUT ? "synchronous clear" : "asynchronous clear");
                    return false;
                }
                ins[line] = t;
            }
            add(atom, FIT_FF, ins, {atom->get_output_term_by_type(DB_OPORT_REG_OUT)});
            // The cell just added is the last one. Its inverted controls are marked on the
            // netlist, as the pins themselves carry no polarity; data and clock are not looked at
            // here.
            const int cell = static_cast<int>(view.cell_atom.size()) - 1;
            for (int input : {FIT_FF_ENA_INPUT, FIT_FF_SCLR_INPUT, FIT_FF_ACLR_INPUT})
                if (input < static_cast<int>(view.cell_iterms.back().size()) && view.cell_iterms.back()[input] &&
                    view.cell_iterms.back()[input]->is_inverted())
                    nl.set_inverted_input(cell, input, true);
        } else if (atom->get_atom_type() == CDB_ATOM_TYPE::IO_IN) {
            add(atom, FIT_IO_IN, {}, {atom->get_output_term_by_type(DB_OPORT_IO_DATAOUT)});
        } else if (atom->get_atom_type() == CDB_ATOM_TYPE::IO_OUT) {
            // The data term may be null or unconnected. The cell then still takes a pad but gets
            // no net, and fit_write_port_maps tests the entry again before using it.
            add(atom, FIT_IO_OUT, {atom->get_input_term_by_type(DB_IPORT_IO_DATAIN)}, {});
        } else if (atom->is_ram() || atom->is_lutram() || atom->is_mac()) {
            // True for a LUTRAM as well as for a RAM block; only a DSP block is false. The places
            // where the two memories differ ask is_lutram() again.
            bool ram = !atom->is_mac();
            std::vector<const CDB_ATOM_ITERM *> ins;
            const CDB_ATOM_ITERM *clock = nullptr, *clock1 = nullptr; // a RAM block's clocks (clock1: its read side's)
            // A LUTRAM's write enable and synchronous clear take their LAB-line inputs.
            const CDB_ATOM_ITERM *we = atom->is_lutram() ? atom->get_input_term_by_type(DB_IPORT_LUTRAM_WE) : nullptr;
            const CDB_ATOM_ITERM *sclr = atom->is_lutram() ? atom->get_input_term_by_type(DB_IPORT_CLR) : nullptr;
            for (const CDB_ATOM_ITERM *t : atom->iterms()) {
                // The write enable and synchronous clear are left out of the running list, because
                // they go to fixed positions after the ordinary inputs have been counted.
                if (!routed(t) || t == we || t == sclr)
                    continue;
                bool is_clock = t->get_port_type() == DB_IPORT_CLK || t->get_port_type() == DB_IPORT_CLK0 ||
                                t->get_port_type() == DB_IPORT_CLK1;
                // A DSP block's clock reaches it over the clock network, as a RAM's.
                if (is_clock && !ram && !clock) {
                    clock = t;
                    continue;
                }
                if (is_clock && ram) {
                    // Clocks are told apart by their source, not by their port. Two clock ports on
                    // one source give a single clock input. A second source becomes clock1 on a
                    // RAM block and is refused on a LUTRAM; a third source is refused on both. A
                    // third port on the second source just replaces clock1 with an equivalent
                    // term.
                    const CDB_ATOM_OTERM *src = t->get_source(CDB_TRAVERSE_HIER);
                    if (clock && clock->get_source(CDB_TRAVERSE_HIER) == src)
                        continue;
                    if (clock && (atom->is_lutram() ||
                                  (clock1 && clock1->get_source(CDB_TRAVERSE_HIER) != src))) {
                        error = who + (atom->is_lutram() ? ": LUTRAMs with two clocks are not fitted"
                                                         : ": RAM blocks with more than two clocks are not fitted");
                        return false;
                    }
                    (clock ? clock1 : clock) = t;
                    continue;
                }
                ins.push_back(t);
            }
            // The ordinary inputs are numbered from 0 without gaps, so they must end below the
            // lowest fixed position in use: the write enable of a LUTRAM, the read clock if there
            // are two clocks, or else the single clock. One input more would share a position with
            // that control or clock and be overwritten.
            const int max_inputs = atom->is_lutram() ? FIT_LUTRAM_WE_INPUT
                                   : clock1          ? FIT_RAM_CLOCK1_INPUT
                                   : ram             ? FIT_RAM_CLOCK_INPUT
                                                     : FIT_BLOCK_INPUTS;
            if (static_cast<int>(ins.size()) > max_inputs) {
                error = who + ": too many inputs for its block";
                return false;
            }
            // For a RAM or DSP block both terms are null, and routed then gives false, so nothing
            // is added. On a LUTRAM an unconnected control leaves its position empty too.
            for (const auto &[t, input] : {std::pair{we, FIT_LUTRAM_WE_INPUT}, std::pair{sclr, FIT_LUTRAM_SCLR_INPUT}})
                if (routed(t)) {
                    ins.resize(std::max<size_t>(ins.size(), input + 1), nullptr);
                    ins[input] = t;
                }
            if (clock) {
                // This sets the exact length, so it must come after the LUTRAM controls and
                // depends on the clock's position being the last one, above those controls and
                // above FIT_RAM_CLOCK1_INPUT.
                ins.resize(FIT_RAM_CLOCK_INPUT + 1, nullptr);
                ins[FIT_RAM_CLOCK_INPUT] = clock;
                if (clock1)
                    ins[FIT_RAM_CLOCK1_INPUT] = clock1;
            }
            // An output's number is its place in the atom's own term list; unused outputs keep
            // their number and are passed over when the nets are made.
            std::vector<const CDB_ATOM_OTERM *> outs(atom->oterms().begin(), atom->oterms().end());
            if (static_cast<int>(outs.size()) > FIT_BLOCK_OUTPUTS) {
                error = who + ": too many outputs for its block";
                return false;
            }
            add(atom, atom->is_lutram() ? FIT_LUTRAM : ram ? FIT_RAM : FIT_DSP, ins, outs);
        } else if (atom->is_pll()) {
            // Its inputs in order (the reference clock first), its output clock.
            std::vector<const CDB_ATOM_ITERM *> ins;
            // Unconnected inputs stay as nulls here so that the later ones keep their order
            // number, and only the nulls at the end are removed: connected, open, connected, open
            // becomes three inputs with a null in the middle.
            for (const CDB_ATOM_ITERM *t : atom->iterms())
                ins.push_back(routed(t) ? t : nullptr);
            while (!ins.empty() && !ins.back())
                ins.pop_back();
            std::vector<const CDB_ATOM_OTERM *> outs(atom->oterms().begin(), atom->oterms().end());
            if (static_cast<int>(ins.size()) > FIT_PLL_INPUTS || outs.size() > 1) {
                error = who + ": a PLL has at most " + std::to_string(FIT_PLL_INPUTS) + " inputs and one output clock";
                return false;
            }
            add(atom, FIT_PLL, ins, outs);
        } else if (atom->get_atom_type() == CDB_ATOM_TYPE::GENERIC) {
            error = who + " is a black box (a module the design uses without defining it, or a cell the device has "
                          "no block for) and cannot be placed; define the module among the design's sources, or "
                          "remove the instance";
            return false;
        } else {
            // The last resort for an atom type that no branch above takes. Stopping here keeps an
            // atom from being dropped without notice and its loads from losing their driver.
            error = who + ": atoms of type " + std::to_string(atom->get_atom_type()) + " are not fitted";
            return false;
        }
    }
    // Nets: every used output of a fitted cell, with its fitted sinks.
    for (size_t c = 0; c < view.cell_oterms.size(); ++c)
        for (size_t o = 0; o < view.cell_oterms[c].size(); ++o) {
            const CDB_ATOM_OTERM *ot = view.cell_oterms[c][o];
            if (!ot || ot->get_num_raw_fanouts() == 0)
                continue;
            // The net is made at the first sink found in iterm_pin, not before. An output whose
            // loads are all carry links therefore leaves no empty net behind, which the router
            // would otherwise be asked to route.
            int net = -1;
            for (CDB_ATOM_ITERM *sink : fit_routed_sinks(ot)) {
                auto pin = iterm_pin.find(sink);
                if (pin == iterm_pin.end())
                    continue;
                if (net < 0) {
                    net = nl.add_net(static_cast<int>(c), static_cast<int>(o), ot->get_net_name());
                    nl.set_global(net, view.cell_atom[c]->get_attribute(FIT_ATTR_GLOBAL_SIGNAL) != 0);
                }
                nl.add_sink(net, pin->second.first, pin->second.second);
                // The routed driver differs from the plain source when a routing register stands
                // on the way. The flip-flop is marked because its data then arrives through that
                // register and not straight from the net's driver.
                if (nl.cells()[pin->second.first].kind == FIT_FF && pin->second.second == FIT_FF_DATA_INPUT &&
                    fit_routed_driver(sink) != sink->get_source(CDB_TRAVERSE_HIER))
                    nl.set_data_through_register(pin->second.first, true);
            }
        }
    // Carry chains: from each cell whose carry input comes from no carry cell, along the carry
    // outputs.
    std::unordered_map<const CDB_ATOM_NODE *, int> carry_cell_of;
    // Serves as the membership test as well as the lookup: an atom missing from this map is no
    // carry cell of the view, so the chain walk stops there.
    for (int c : carry_cells)
        carry_cell_of[view.cell_atom[c]] = c;
    std::unordered_map<const CDB_ATOM_NODE *, int> cell_of;
    for (size_t c = 0; c < view.cell_atom.size(); ++c)
        cell_of[view.cell_atom[c]] = static_cast<int>(c);
    // The register of a carry slot that a carry out feeds, else null.
    auto slot_register = [&](const CDB_ATOM_OTERM *co) -> const CDB_ATOM_NODE * {
        // Looks at the carry out's side, where is_carry_slot_ff looks at the register's side: the
        // register must be the carry out's one sink, reached at its data input.
        const std::vector<CDB_ATOM_ITERM *> sinks = fit_routed_sinks(co);
        return sinks.size() == 1 && sinks.front()->get_port_type() == DB_IPORT_D && is_carry_slot_ff(sinks.front()->get_atom())
                   ? sinks.front()->get_atom()
                   : nullptr;
    };
    // The next cell of a chain, over a carry slot's register (slot_ff: its cell) or straight.
    auto next_in_chain = [&](int c, int *slot_ff = nullptr) {
        // Gives -1 at the end of a chain, whether the carry out is absent, unused or read by
        // logic. slot_ff is written only when a register is crossed, so the caller has to set it
        // to -1 before each call.
        const CDB_ATOM_OTERM *co = view.cell_atom[c]->get_output_term_by_type(DB_OPORT_CARRY_OUT);
        if (!co)
            return -1;
        // With a register in between, the search carries on from the register's output, so both
        // sides of the slot belong to one chain.
        if (const CDB_ATOM_NODE *ff = slot_register(co)) {
            co = ff->get_output_term_by_type(DB_OPORT_REG_OUT);
            if (slot_ff)
                *slot_ff = cell_of.at(ff);
        }
        for (CDB_ATOM_ITERM *sink : fit_routed_sinks(co))
            if (sink->get_port_type() == DB_IPORT_CARRY_IN)
                if (auto it = carry_cell_of.find(sink->get_atom()); it != carry_cell_of.end())
                    return it->second;
        return -1;
    };
    // A carry out feeds one carry in, and a carry in comes from a carry out or a constant: the
    // links are the chain's wires alone.
    for (int c : carry_cells) {
        const CDB_ATOM_NODE *atom = view.cell_atom[c];
        const std::string who = "adder '" + atom->get_string_hpath() + "'";
        if (const CDB_ATOM_OTERM *co = atom->get_output_term_by_type(DB_OPORT_CARRY_OUT); co && !slot_register(co)) {
            // The carry out feeds the next bit's carry in alone (or the register of a carry slot
            // before it), or (at a chain's end) logic alone.
            const std::vector<CDB_ATOM_ITERM *> sinks = fit_routed_sinks(co);
            // Counts the carry ins of known carry cells among the loads. One link and no other
            // load is accepted, and so are three LUT loads with no link, which become a net on
            // output 1. Two links, or one link beside a LUT, are refused, because the carry wire
            // reaches just the next bit.
            size_t links = 0;
            for (const CDB_ATOM_ITERM *t : sinks)
                links += t->get_port_type() == DB_IPORT_CARRY_IN && carry_cell_of.count(t->get_atom());
            if (links > 1 || (links == 1 && sinks.size() > 1) ||
                (links == 0 && std::any_of(sinks.begin(), sinks.end(), [](const CDB_ATOM_ITERM *t) {
                     return t->get_port_type() == DB_IPORT_CARRY_IN;
                 }))) {
                error = who + ": its carry out drives " + std::to_string(sinks.size()) +
                        " inputs; a carry out feeds the carry in of the next adder alone, or logic alone at the "
                        "end of a chain (take a carry to logic through the sum of one more adder bit with a and "
                        "b at 0)";
                return false;
            }
        }
        // A carry in without a source passes: its cell has no predecessor and becomes the head of
        // a chain.
        if (const CDB_ATOM_ITERM *ci = atom->get_input_term_by_type(DB_IPORT_CARRY_IN); ci && routed(ci)) {
            const CDB_ATOM_OTERM *src = ci->get_source(CDB_TRAVERSE_HIER);
            const bool from_slot = src->get_port_type() == DB_OPORT_REG_OUT && is_carry_slot_ff(src->get_atom());
            if (!from_slot && (src->get_port_type() != DB_OPORT_CARRY_OUT || !carry_cell_of.count(src->get_atom()))) {
                error = who + ": its carry in comes from '" + src->get_atom()->get_string_hpath() +
                        "', not from a carry out; a chain starts from a constant carry in (bring a signal in through "
                        "one more adder bit with a and b on it and cin at 0)";
                return false;
            }
        }
    }
    // The links in reverse, by cell id, with -1 for a cell that nothing precedes. They are filled
    // completely before the walks start, since a chain's head cannot be known until each link has
    // been seen.
    std::vector<int> prev(view.cell_atom.size(), -1);
    for (int c : carry_cells)
        if (int n = next_in_chain(c); n >= 0) {
            if (prev[n] >= 0) {
                error = "atom '" + view.cell_atom[n]->get_string_hpath() + "': its carry input is driven twice";
                return false;
            }
            prev[n] = c;
        }
    size_t chained = 0;
    for (int c : carry_cells) {
        if (prev[c] >= 0)
            continue;
        std::vector<int> chain;
        std::vector<std::pair<int, int>> slot_registers;
        // The bound on the length ends the walk even if the links should run in a circle; without
        // it the vector would grow without end.
        for (int k = c; k >= 0 && chain.size() <= carry_cells.size();) {
            chain.push_back(k);
            int ff = -1;
            k = next_in_chain(k, &ff);
            // The register is noted under the bit before it, counted from 0: after the tenth cell
            // is pushed the size is 10, so a register crossed next is stored as 9. It is noted
            // only if the chain goes on behind it.
            if (k >= 0 && ff >= 0)
                slot_registers.emplace_back(static_cast<int>(chain.size()) - 1, ff);
        }
        chained += chain.size();
        nl.add_carry_chain(std::move(chain), std::move(slot_registers));
        // The chain is added first because carry_start works on the chains held by the netlist. A
        // negative start means that no offset in a LAB brings all its registers onto carry slots.
        if (nl.carry_start(nl.carry_chains().size() - 1) < 0) {
            const auto &regs = nl.carry_slot_registers(nl.carry_chains().size() - 1);
            size_t j = 1;
            // Looks for the register to name in the message: the first one whose distance from the
            // first register is no multiple of a LAB's bits. If the search finds none earlier, it
            // stops at the last.
            while (j + 1 < regs.size() && (regs[j].first - regs[0].first) % FIT_CARRY_CELLS_PER_LAB == 0)
                ++j;
            error = "the carry chain from '" + view.cell_atom[c]->get_string_hpath() + "' holds registers after " +
                    "its bits " + std::to_string(regs[0].first) + " and " + std::to_string(regs[j].first) +
                    ", which are not a multiple of " + std::to_string(FIT_CARRY_CELLS_PER_LAB) +
                    " bits (a LAB) apart; a register on a chain stands in the carry slot where the chain leaves a LAB";
            return false;
        }
    }
    // In a closed ring each cell has a predecessor, so no walk starts there and its cells are
    // missing from the sum. With 30 carry cells and a ring of 8, chained is 22.
    if (chained != carry_cells.size()) {
        error = "the carry links of the design form a loop";
        return false;
    }
    // Called last, when cells, nets and chains are complete; its verdict and message become those
    // of the whole build.
    return nl.finish(error);
}

// One of the two ports is enough, since the first bit of a chain may have no carry in and the last
// no carry out. The test asks whether the term exists, not whether it is connected.
bool fit_is_carry_cell(const CDB_ATOM_NODE *atom)
{
    return atom && atom->is_lcell_comb() &&
           (atom->get_input_term_by_type(DB_IPORT_CARRY_IN) || atom->get_output_term_by_type(DB_OPORT_CARRY_OUT));
}

// Copies each cell's site and coordinates to its atom. The placement must belong to this view,
// because the two are matched by cell id alone.
void fit_write_placement(const FIT_ATOM_VIEW &view, const FIT_PLACEMENT &placement, const DEV_DEVICE &device)
{
    const DYGR_PLACE_INFO *place = device.get_die_info()->get_place_info();
    for (size_t c = 0; c < view.cell_atom.size(); ++c) {
        const FIT_CELL_LOC &loc = placement.cells[c];
        const DYGR_PLACE_ELEMENT *e = place->get_place_element(loc.site);
        CDB_ATOM_NODE *atom = view.cell_atom[c];
        // The location type comes from the site's place element; a site without an element is
        // written with type 0.
        atom->set_location(e ? e->kind : 0, static_cast<int32_t>(loc.site));
        atom->set_coordinates(loc.x, loc.y, loc.z);
        // A flip-flop in a LAB's carry slot is that slot's register, as the retimer marks the
        // registers it puts there: a design read back with one keeps it a slot register.
        if (e && e->z == DEV_LAB_CARRY_Z && atom->is_ff())
            atom->set_kind(CDB_PRIM_KIND_HIPI_REG);
    }
}

namespace {

// The tree of net n under a new root element of its driver's output port, and each sink's element
// list (port element first, up to the root).
void write_net_route(const FIT_ATOM_VIEW &view, const FIT_ROUTING &routing, const DYGR_ROUTE_INFO *g, size_t n,
                     CDB_RE_ROUTING &rdb, std::set<int> &port_types)
{
    // Describes a port type to the database the first time it is met. The set is shared by the
    // nets of one call, so a port used by thousands of nets is described once.
    auto port_element_type = [&](const CDB_ATOM_LOGICAL_PORT &p) {
        int type = fit_rdb_port_type(p.port_type, p.literal_index, p.is_output);
        if (port_types.insert(type).second)
            rdb.set_element_type_port(type, p);
        return type;
    };
    const FIT_NET &net = view.netlist.nets()[n];
    const FIT_NET_ROUTE &r = routing.nets[n];
    const CDB_ATOM_OTERM *ot = view.cell_oterms[net.driver_cell][net.driver_output];
    // The root has no parent and holds the id of the driving atom, whereas the elements below it
    // hold routing gids. It is the element at which the walks up from the sinks end.
    int root = rdb.add_element(port_element_type(ot->get_logical_port()),
                               static_cast<int32_t>(view.cell_atom[net.driver_cell]->get_id()));
    rdb.set_oterm_source_element(ot, root);
    // element_of is a node's own element, attach_of the one its children hang from. They differ
    // after a long wire. If elements are numbered in order and a long wire gets 2, its stitch pair
    // is 3 and 4; a child node then takes 4 as parent, while a sink sitting on the wire takes 2.
    std::vector<int> element_of(r.nodes.size(), -1), attach_of(r.nodes.size(), -1);
    for (size_t i = 0; i < r.nodes.size(); ++i) {
        const DYGR_ROUTE_ELEMENT *e = g->get_route_element(r.nodes[i].gid);
        // Reads the parent's entry, so the route must list each node after its parent. A node
        // without a parent hangs from the driver's port element.
        int parent = r.nodes[i].parent < 0 ? root : attach_of[r.nodes[i].parent];
        element_of[i] = rdb.add_element(e->get_element_enum(), static_cast<int32_t>(r.nodes[i].gid), parent);
        attach_of[i] = element_of[i];
        // The tree is split after every long wire: a stitch pair (one record closing the upper
        // part, one opening the lower part) that the walks pass through.
        if (is_long_wire(e->get_element_enum())) {
            int upper = rdb.add_element(FIT_RDB_STITCH_TYPE, -1, element_of[i]);
            int lower = rdb.add_element(FIT_RDB_STITCH_TYPE, -1, -1);
            rdb.make_stitch_pair(upper, lower);
            attach_of[i] = lower;
        }
    }
    for (size_t s = 0; s < net.sinks.size(); ++s) {
        const FIT_SINK &sink = net.sinks[s];
        if (r.sink_node[s] < 0)
            continue; // over its LAB's Q-feedback path: no routing elements
        const CDB_ATOM_ITERM *it = view.cell_iterms[sink.cell][sink.input];
        int pin = element_of[r.sink_node[s]];
        // One leaf for each routed sink, holding the id of the sink's atom, so that inputs which
        // share a pin still have elements of their own.
        int leaf = rdb.add_element(port_element_type(it->get_logical_port()),
                                   static_cast<int32_t>(view.cell_atom[sink.cell]->get_id()), pin);
        // The order is fixed: the port element, then the pin, then upstream to the root. A single
        // clock line anywhere on that way is enough to set over_clock_network.
        std::vector<int> list{leaf};
        bool over_clock_network = false;
        for (int e = pin; e >= 0; e = rdb.get_parent_element(e)) {
            list.push_back(e);
            int32_t v = rdb.get_element_value(e);
            if (dev_is_routing_gid(static_cast<DEV_GLOBAL_ID>(v)))
                if (const DYGR_ROUTE_ELEMENT *re = g->get_route_element(static_cast<DEV_GLOBAL_ID>(v)))
                    over_clock_network |= re->get_element_enum() == DEV_ELEMENT_GCLK;
        }
        // An input reached over a device clock line is driven by a global net.
        const_cast<CDB_ATOM_ITERM *>(it)->set_global(over_clock_network);
        rdb.set_iterm_elements(it, std::move(list));
    }
}

} // namespace

bool fit_write_routing(const FIT_ATOM_VIEW &view, const FIT_PLACEMENT &placement, const FIT_ROUTING &routing,
                       const DEV_DEVICE &device, CDB_RE_ROUTING &rdb, U2B2_PORT_MAP_DB *port_maps, std::string &error)
{
    // The whole routing is written in one go, so the database has to be empty. To add routes to
    // one that already holds some, use fit_write_net_routes.
    if (rdb.num_elements() != 0) {
        error = "the routing database already holds a routing";
        return false;
    }
    // Must be set before the first stitch record is made. The two records of a pair are linked by
    // make_stitch_pair and not by a fixed distance between them.
    rdb.set_type_partner_offset(FIT_RDB_STITCH_TYPE, CDB_RE_ROUTING::PARTNER_BY_MAP);
    std::vector<int> all(view.netlist.nets().size());
    for (size_t n = 0; n < all.size(); ++n)
        all[n] = static_cast<int>(n);
    if (!fit_write_net_routes(view, routing, device, all, rdb, error))
        return false;
    if (port_maps)
        fit_write_port_maps(view, placement, routing, *port_maps);
    return true;
}

// Writes the routes of the listed nets only and accepts a database that holds other nets. Each net
// is checked just before it is written, so after a false return the nets ahead of the faulty one
// are already in the database.
bool fit_write_net_routes(const FIT_ATOM_VIEW &view, const FIT_ROUTING &routing, const DEV_DEVICE &device,
                          const std::vector<int> &nets, CDB_RE_ROUTING &rdb, std::string &error)
{
    const DYGR_ROUTE_INFO *g = device.get_die_info()->get_route_info();
    if (g == nullptr || routing.nets.size() != view.netlist.nets().size()) {
        error = g == nullptr ? "the routing graph is not loaded" : "routing covers another number of nets";
        return false;
    }
    std::set<int> port_types;
    for (int n : nets) {
        const FIT_NET &net = view.netlist.nets()[static_cast<size_t>(n)];
        const FIT_NET_ROUTE &r = routing.nets[static_cast<size_t>(n)];
        // A sink's node must be -1 (Q-feedback) or an index into the nodes: with 5 nodes, 4 passes
        // as 5 > 5 is false, and 5 is refused. The test for values below -1 comes first, so the
        // cast cannot turn a negative number into a huge one.
        if (r.sink_node.size() != net.sinks.size() ||
            std::any_of(r.sink_node.begin(), r.sink_node.end(), [&](int k) { return k < -1 || static_cast<size_t>(k + 1) > r.nodes.size(); }) ||
            r.nodes.empty()) {
            error = "net '" + net.name + "' has no whole route";
            return false;
        }
        // A second route would put another root on the same output and leave the old tree behind,
        // so the caller has to remove the old route first.
        if (rdb.get_source_element(view.cell_oterms[net.driver_cell][net.driver_output]) >= 0) {
            error = "net '" + net.name + "' has a route in the routing database already";
            return false;
        }
        write_net_route(view, routing, g, static_cast<size_t>(n), rdb, port_types);
    }
    return true;
}

void fit_write_port_maps(const FIT_ATOM_VIEW &view, const FIT_PLACEMENT &placement, const FIT_ROUTING &routing,
                         U2B2_PORT_MAP_DB &port_maps)
{
    const FIT_NETLIST &nl = view.netlist;
    for (size_t n = 0; n < nl.nets().size(); ++n) {
        const FIT_NET &net = nl.nets()[n];
        const FIT_NET_ROUTE &r = routing.nets[n];
        // A net without a route gets no mapping at all. For the others nodes[0] is taken as the
        // driver's pin, so the route must start with it.
        if (r.nodes.empty())
            continue;
        port_maps.add(U2B2_LOGICAL_PORT_FACTORY::create(view.cell_oterms[net.driver_cell][net.driver_output]), 0,
                      r.nodes[0].gid);
        for (size_t s = 0; s < net.sinks.size(); ++s) {
            if (r.sink_node[s] < 0)
                continue; // over its LAB's Q-feedback path
            const U2B2_LOGICAL_PORT port = U2B2_LOGICAL_PORT_FACTORY::create(view.cell_iterms[net.sinks[s].cell][net.sinks[s].input]);
            port_maps.add(port, 0, r.nodes[r.sink_node[s]].gid);
            // A flip-flop's input that the routing reaches: its pin at the routing as well (a
            // flip-flop's input with no such mapping is fed over its LAB's Q-feedback path).
            if (nl.cells()[net.sinks[s].cell].kind == FIT_FF)
                port_maps.add(port, 1, r.nodes[r.sink_node[s]].gid);
        }
    }
    // Design ports: the pad each one sits on.
    for (size_t c = 0; c < nl.cells().size(); ++c) {
        const FIT_CELL &cell = nl.cells()[c];
        // A pad's port gets its pad under index 1, beside the routing pin that the net loop stored
        // under index 0. An unconnected pad port has the pad mapping alone.
        DEV_GLOBAL_ID pad = placement.cells[c].site;
        if (cell.kind == FIT_IO_IN && view.cell_oterms[c][0])
            port_maps.add(U2B2_LOGICAL_PORT_FACTORY::create(view.cell_oterms[c][0]), 1, pad);
        if (cell.kind == FIT_IO_OUT && view.cell_iterms[c][0])
            port_maps.add(U2B2_LOGICAL_PORT_FACTORY::create(view.cell_iterms[c][0]), 1, pad);
    }
}

// Checks the stored trees in both directions, as children and parents are separate links and one
// can be right while the other is wrong. Gives an empty string when no fault is found, else the
// first one.
std::string fit_check_routing_database(const FIT_ATOM_VIEW &view, const DEV_DEVICE &device, const CDB_RE_ROUTING &rdb,
                                       bool lab_qfbk)
{
    const DYGR_ROUTE_INFO *g = device.get_die_info()->get_route_info();
    // Downwards: from each driver's source element, the walk by first child and next sibling
    // meets every routing element once, each child naming its parent.
    auto check_output = [&](const CDB_ATOM_OTERM *ot) -> std::string {
        int root = ot ? rdb.get_source_element(ot) : -1;
        // An output without a source element passes here, because it may simply be unused. If one
        // of its inputs does have a route, check_input reports the lack.
        if (root < 0)
            return "";
        std::set<int32_t> seen;
        // An explicit stack instead of recursion, so that a long route cannot exhaust the call
        // stack.
        std::vector<int> stack{root};
        while (!stack.empty()) {
            int e = stack.back();
            stack.pop_back();
            for (int c = rdb.get_first_child_element(e); c >= 0; c = rdb.get_next_sibling_element(c)) {
                if (rdb.get_parent_element(c) != e)
                    return "output '" + ot->get_string_hpath() + "': a child does not name its parent";
                // The child and sibling calls are expected to step over stitch pairs by
                // themselves. Meeting one here means that a pair is not joined, and the lower part
                // of the tree would be out of reach.
                if (rdb.is_stitch_element(c))
                    return "output '" + ot->get_string_hpath() + "': the walk stops at a stitch record";
                int32_t v = rdb.get_element_value(c);
                if (dev_is_routing_gid(static_cast<DEV_GLOBAL_ID>(v)) && !seen.insert(v).second)
                    return "output '" + ot->get_string_hpath() + "': a routing element is met twice";
                stack.push_back(c);
            }
        }
        return "";
    };
    // Upwards: from each input's sink element, the parents lead through routing elements joined
    // by graph edges to its driver's source element.
    auto check_input = [&](const CDB_ATOM_ITERM *it) -> std::string {
        if (!it || !it->get_source(CDB_TRAVERSE_HIER))
            return "";
        auto who = [&] { return "input '" + it->get_string_hpath() + "': "; };
        int sink = rdb.get_sink_element(it);
        // A missing sink element is accepted only if the caller says that the fit uses Q-feedback
        // and the connection really is such a link; otherwise it counts as unrouted.
        if (sink < 0 && lab_qfbk && pti_is_qfbk_link(it->get_source(CDB_TRAVERSE_HIER), it, &rdb))
            return ""; // over its LAB's Q-feedback path
        if (sink < 0)
            return who() + "no sink element";
        // Asks for the routed driver, not the plain source, so that an input behind a routing
        // register is followed back to the output whose tree it belongs to.
        int source = rdb.get_source_element(fit_routed_driver(it));
        if (source < 0)
            return who() + "its driver has no source element";
        DEV_GLOBAL_ID prev = DEV_ILLEGAL_GLOBAL_ID;
        bool reached = false;
        int steps = 0;
        for (int e = rdb.get_parent_element(sink); e >= 0; e = rdb.get_parent_element(e)) {
            // Parent links that run in a circle would keep this loop going for ever; the limit
            // turns them into a fault.
            if (++steps > 100000)
                return who() + "the walk up does not end";
            // Compared before the gid is looked at, because the source element holds an atom id
            // and would fail the routing test.
            if (e == source) {
                reached = true;
                break;
            }
            DEV_GLOBAL_ID gid = static_cast<DEV_GLOBAL_ID>(rdb.get_element_value(e));
            if (!dev_is_routing_gid(gid) || !g->get_route_element(gid))
                return who() + "an element on the way is no routing element";
            // The walk goes against the signal, so the edge is looked up from the current element
            // to the one before it. For driver pin A, wire B and sink pin C it meets C, B, A and
            // tests B to C, then A to B. The first element has nothing downstream to test.
            if (prev != DEV_ILLEGAL_GLOBAL_ID) {
                auto fo = g->fanout_ids(DYGR_ROUTE_INFO::id_of_gid(gid));
                if (std::find(fo.begin(), fo.end(), DYGR_ROUTE_INFO::id_of_gid(prev)) == fo.end())
                    return who() + "no graph edge between two elements of its route";
            }
            prev = gid;
        }
        if (!reached)
            return who() + "the walk up misses its driver's source element";
        return "";
    };
    // The cells are checked on the worker threads (the database is only read); the fault
    // reported is the one the walk in cell order meets first, outputs before inputs.
    auto first_fault = [&](size_t cells, auto &&check_cell) -> std::string {
        // Holds the lowest faulty cell so far; the number of cells itself means that none was
        // found. Each entry of faults is written by one task only, as the ranges do not overlap,
        // so the strings need no lock.
        std::atomic<size_t> first{cells};
        std::vector<std::string> faults(cells);
        tbb::parallel_for(tbb::blocked_range<size_t>(0, cells, 256), [&](const tbb::blocked_range<size_t> &r) {
            // A cell above a known fault cannot change the result, so the block stops there. A
            // stale value of first costs some extra checks but cannot skip a lower cell, because
            // first only falls.
            for (size_t c = r.begin(); c < r.end() && c < first.load(std::memory_order_relaxed); ++c) {
                faults[c] = check_cell(c);
                if (faults[c].empty())
                    continue;
                size_t seen = first.load();
                // Lowers first to c unless a lower cell is there already; a failed exchange
                // reloads seen and tries again. With faults at 40 and 900, 40 remains whichever
                // task stores first.
                while (c < seen && !first.compare_exchange_weak(seen, c)) {
                }
                return;
            }
        });
        // Read after parallel_for has returned, when the tasks are finished, so the result does
        // not depend on the number of threads.
        const size_t at = first.load();
        return at < cells ? faults[at] : std::string();
    };
    // The outputs of all cells come first. The walks up from the inputs run only when the trees
    // below the outputs have passed.
    std::string fault = first_fault(view.cell_oterms.size(), [&](size_t c) {
        for (const CDB_ATOM_OTERM *ot : view.cell_oterms[c])
            if (std::string f = check_output(ot); !f.empty())
                return f;
        return std::string();
    });
    if (!fault.empty())
        return fault;
    return first_fault(view.cell_iterms.size(), [&](size_t c) {
        for (const CDB_ATOM_ITERM *it : view.cell_iterms[c])
            if (std::string f = check_input(it); !f.empty())
                return f;
        return std::string();
    });
}
