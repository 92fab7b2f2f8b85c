// RAM and DSP block internals and RAM modes.
#include "netlist/rtm_ram.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cut/cut_atom_util.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "device/rtm_hipi_slot_mgr.h"

// Sorts a RAM atom into one of the supported clocking modes and tells where a host edge lies
// between the buried nodes of its block. rtm_get_ram_mode runs a table of tests: those for block
// RAMs compare port clocks, those for LUT RAMs compare the clock drivers of registers around the
// atom. The edge questions collect the buried nodes of a cell, work out their roles from the ports
// they connect to, and hand the pair to rtm_edge_on_short_path. Nothing is cached, so the answers
// follow the netlists as they stand.
#define RTM_RAM_CHECK(cond, text) ((cond) ? (void)0 : MSG_INTERNAL_ERROR::report(text, "RTM", __FILE__, __LINE__))

namespace {

// Taken by the tests below as the answer for a port without a clock, for output ports as well as
// input ports.
constexpr int NO_CLOCK = DB_INPUT_PORT_TYPE_MAX;

const TDB_NETLIST_CELL *cell_of_atom(const CDB_ATOM_NODE *atom, const TDB_NETLIST *nl)
{
    return atom && nl ? nl->get_cell_from_atom_id(atom->get_id()) : nullptr;
}

std::vector<TDB_NODE *> buried_regs(const CDB_ATOM_NODE *atom, const TDB_NETLIST *nl, const RTM_HIPI_SLOT_MGR *slots)
{
    // Stays empty for a null atom or netlist and for an atom without a cell, so callers just test
    // the size.
    std::vector<TDB_NODE *> out;
    if (const TDB_NETLIST_CELL *cell = cell_of_atom(atom, nl))
        rtm_get_buried_reg_nodes_of_cell(cell, nl, slots, out);
    return out;
}

int in_clock(const CDB_ATOM_NODE *a, int port)
{
    return CUT_RAM_UTIL::get_physical_port_clock(a, static_cast<DB_INPUT_PORT_TYPE>(port));
}
int out_clock(const CDB_ATOM_NODE *a, int port)
{
    return CUT_RAM_UTIL::get_physical_port_clock(a, static_cast<DB_OUTPUT_PORT_TYPE>(port));
}

// The driving output of a present, non-constant input port; null otherwise.
const CDB_ATOM_OTERM *driver_of_live_input(const CDB_ATOM_NODE *atom, int port)
{
    const CDB_ATOM_ITERM *t = atom->get_input_term_by_type(port);
    if (!t || t->is_vcc_or_gnd())
        return nullptr;
    return t->get_source(CDB_TRAVERSE_HIER);
}

// The clock driver of a register atom: its clock input must be present, not constant and driven.
const CDB_ATOM_OTERM *reg_clock_driver(const CDB_ATOM_NODE *reg)
{
    if (!reg || !reg->is_ff())
        return nullptr;
    return driver_of_live_input(reg, DB_IPORT_CLK);
}

// Write and read side run on different clocks, and port B's output is unclocked or on the read
// clock. With write 0 and read 1, output 1 or NO_CLOCK passes and output 0 fails. Once the clocks
// fit, a bad buried pair raises the internal error instead of giving false.
bool is_sdp_rw_clks_bram(const CDB_ATOM_NODE *a, const TDB_NETLIST *nl, const RTM_HIPI_SLOT_MGR *s)
{
    if (!a->is_ram() || !CUT_HIPI_UTIL::is_dual_clock_ram(a) || CUT_RAM_UTIL::get_ram_mode(a) != CDB_RAM_FLAG_SIMPLE_DUAL_PORT)
        return false;
    int ca = in_clock(a, DB_IPORT_RAM_WRITE_SIDE), cb = in_clock(a, DB_IPORT_RAM_READ_SIDE),
        cc = out_clock(a, DB_OPORT_RAM_PORTB_OUT);
    if (ca == NO_CLOCK || cb == NO_CLOCK || !(cc == NO_CLOCK || cc == cb) || ca == cb)
        return false;
    return rtm_check_buried_pair_connected(a, nl, s);
}

// Both inputs share one clock and the output has another: write 0, read 0, output 1 passes. The
// output must be clocked here. Requiring ca == cb keeps this apart from the test above.
bool is_sdp_io_clks_bram(const CDB_ATOM_NODE *a, const TDB_NETLIST *nl, const RTM_HIPI_SLOT_MGR *s)
{
    if (!a->is_ram() || !CUT_HIPI_UTIL::is_dual_clock_ram(a) || CUT_RAM_UTIL::get_ram_mode(a) != CDB_RAM_FLAG_SIMPLE_DUAL_PORT)
        return false;
    int ca = in_clock(a, DB_IPORT_RAM_WRITE_SIDE), cb = in_clock(a, DB_IPORT_RAM_READ_SIDE),
        cc = out_clock(a, DB_OPORT_RAM_PORTB_OUT);
    if (ca == NO_CLOCK || cb == NO_CLOCK || cc == NO_CLOCK || ca != cb || cb == cc)
        return false;
    return rtm_check_buried_pair_connected(a, nl, s);
}

// Both inputs run on one clock and both outputs on another. The variables alternate input and
// output, so clocks 0, 1, 0, 1 pass, while 0, 0, 1, 1 belong to the next test.
bool is_tdp_io_clks_bram(const CDB_ATOM_NODE *a, const TDB_NETLIST *nl, const RTM_HIPI_SLOT_MGR *s)
{
    if (!a->is_ram() || !CUT_HIPI_UTIL::is_dual_clock_ram(a) || CUT_RAM_UTIL::get_ram_mode(a) != CDB_RAM_FLAG_TRUE_DUAL_PORT)
        return false;
    int ca = in_clock(a, DB_IPORT_RAM_WRITE_SIDE), cb = out_clock(a, DB_OPORT_RAM_PORTA_OUT),
        cc = in_clock(a, DB_IPORT_RAM_READ_SIDE), cd = out_clock(a, DB_OPORT_RAM_PORTB_OUT);
    if (ca == NO_CLOCK || cb == NO_CLOCK || cc == NO_CLOCK || cd == NO_CLOCK || ca != cc || cb != cd || ca == cb)
        return false;
    return rtm_check_buried_pair_connected(a, nl, s);
}

// Each port has its own clock, and an output may be unclocked or follow its port's input: 0, 0, 1,
// 1 and 0, NO_CLOCK, 1, NO_CLOCK both pass.
bool is_tdp_ab_clks_bram(const CDB_ATOM_NODE *a, const TDB_NETLIST *nl, const RTM_HIPI_SLOT_MGR *s)
{
    if (!a->is_ram() || !CUT_HIPI_UTIL::is_dual_clock_ram(a) || CUT_RAM_UTIL::get_ram_mode(a) != CDB_RAM_FLAG_TRUE_DUAL_PORT)
        return false;
    int ca = in_clock(a, DB_IPORT_RAM_WRITE_SIDE), cb = out_clock(a, DB_OPORT_RAM_PORTA_OUT),
        cc = in_clock(a, DB_IPORT_RAM_READ_SIDE), cd = out_clock(a, DB_OPORT_RAM_PORTB_OUT);
    if (ca == NO_CLOCK || cc == NO_CLOCK || !(cb == NO_CLOCK || cb == ca) || !(cd == NO_CLOCK || cd == cc) || ca == cc)
        return false;
    return rtm_check_buried_pair_connected(a, nl, s);
}

// With one register inside the block, the read side and the output are judged by registers outside
// it. Those feeding the read side must run on the CLK0 driver, those fed by port B's output on
// another clock. A null answer for either clock fails the test.
bool is_sdp_io_clks_lutram(const CDB_ATOM_NODE *a, const TDB_NETLIST *nl, const RTM_HIPI_SLOT_MGR *s)
{
    if (!a->is_lutram() || !rtm_lutram_single_reg_matches(a, nl, s))
        return false;
    const CDB_ATOM_OTERM *clk = driver_of_live_input(a, DB_IPORT_CLK0);
    if (!clk || clk != rtm_lutram_port110_reg_clock(a))
        return false;
    const CDB_ATOM_OTERM *out = rtm_port42_fanout_reg_clock(a);
    return out && out != clk;
}

// Needs two buried registers: one fed from CLK0 and the write side, the other from CLK1 and the
// read side. The pair comes in no order of role, so both assignments are tried.
bool is_sdp_io_clks_lutram_packed_oreg(const CDB_ATOM_NODE *a, const TDB_NETLIST *nl, const RTM_HIPI_SLOT_MGR *s)
{
    if (!a->is_lutram() || !CUT_HIPI_UTIL::is_dual_clock_ram(a) ||
        CUT_RAM_UTIL::get_ram_mode(a) != CDB_RAM_FLAG_SIMPLE_DUAL_PORT)
        return false;
    TDB_NODE *p = nullptr, *q = nullptr;
    if (!rtm_get_buried_reg_pair_of_atom(a, nl, s, p, q))
        return false;
    RTM_RAM_CHECK(rtm_same_or_reaches_within_two_hops(p, q) || rtm_same_or_reaches_within_two_hops(q, p),
                  "buried_nodes_connected_in_at_most_two_hops");
    const bool pa = rtm_node_has_fanin_from_port(p, DB_IPORT_CLK0);
    const bool qa = rtm_node_has_fanin_from_port(q, DB_IPORT_CLK0);
    if (pa && !(rtm_node_has_fanin_from_port(p, DB_IPORT_RAM_WRITE_SIDE) &&
                rtm_node_has_fanin_from_port(q, DB_IPORT_CLK1) && rtm_node_has_fanin_from_port(q, DB_IPORT_RAM_READ_SIDE)))
        return false;
    if (qa && !(rtm_node_has_fanin_from_port(q, DB_IPORT_RAM_WRITE_SIDE) &&
                rtm_node_has_fanin_from_port(p, DB_IPORT_CLK1) && rtm_node_has_fanin_from_port(p, DB_IPORT_RAM_READ_SIDE)))
        return false;
    // Rejects both registers on CLK0 as well as neither. The role tests above are skipped for a
    // register not on CLK0, so without this line a pair with no CLK0 at all would get through.
    if (pa == qa)
        return false;
    const CDB_ATOM_OTERM *clk = driver_of_live_input(a, DB_IPORT_CLK0);
    return clk && clk == rtm_lutram_port110_reg_clock(a);
}

// Registers feeding the read side and those behind the output share one clock, which differs from
// the CLK0 driver. The null test on r matters, since two null answers would otherwise compare
// equal.
bool is_sdp_rw_clks_lutram(const CDB_ATOM_NODE *a, const TDB_NETLIST *nl, const RTM_HIPI_SLOT_MGR *s)
{
    if (!a->is_lutram() || !rtm_lutram_single_reg_matches(a, nl, s))
        return false;
    const CDB_ATOM_OTERM *clk = driver_of_live_input(a, DB_IPORT_CLK0);
    if (!clk)
        return false;
    const CDB_ATOM_OTERM *r = rtm_lutram_port110_reg_clock(a);
    return r && r != clk && r == rtm_port42_fanout_reg_clock(a);
}

} // namespace

const char *rtm_ram_mode_name(RTM_RAM_MODE mode)
{
    switch (mode) {
    case RTM_RAM_MODE_SIMPLE_DUAL_PORT_RW_CLKS_BRAM: return "RTM_RAM_MODE_SIMPLE_DUAL_PORT_RW_CLKS_BRAM";
    case RTM_RAM_MODE_SIMPLE_DUAL_PORT_RW_CLKS_LUTRAM: return "RTM_RAM_MODE_SIMPLE_DUAL_PORT_RW_CLKS_LUTRAM";
    case RTM_RAM_MODE_SIMPLE_DUAL_PORT_IO_CLKS_BRAM: return "RTM_RAM_MODE_SIMPLE_DUAL_PORT_IO_CLKS_BRAM";
    case RTM_RAM_MODE_SIMPLE_DUAL_PORT_IO_CLKS_LUTRAM: return "RTM_RAM_MODE_SIMPLE_DUAL_PORT_IO_CLKS_LUTRAM";
    case RTM_RAM_MODE_SIMPLE_DUAL_PORT_IO_CLKS_LUTRAM_PACKED_OREG:
        return "RTM_RAM_MODE_SIMPLE_DUAL_PORT_IO_CLKS_LUTRAM_PACKED_OREG";
    case RTM_RAM_MODE_TRUE_DUAL_PORT_AB_CLKS_BRAM: return "RTM_RAM_MODE_TRUE_DUAL_PORT_AB_CLKS_BRAM";
    case RTM_RAM_MODE_TRUE_DUAL_PORT_IO_CLKS_BRAM: return "RTM_RAM_MODE_TRUE_DUAL_PORT_IO_CLKS_BRAM";
    default: return "RTM_RAM_MODE_UNSUPPORTED";
    }
}

// ---------------------------------------------------------------- buried nodes and paths

void rtm_get_buried_nodes_of_cell(const TDB_NETLIST_CELL *cell, const TDB_NETLIST *nl, const RTM_HIPI_SLOT_MGR *slots,
                                  std::vector<TDB_NODE *> &out)
{
    // Appends to out without clearing it. Ids without a live node are skipped, as are nodes the
    // slot manager gives another type than buried.
    for (TDB_NODE_ID_TYPE id : cell->buried()) {
        TDB_NODE *n = nl->get_live_node(id);
        if (n && slots->get_tdb_node_type(n) == RTM_NODE_TYPE_BURIED)
            out.push_back(n);
    }
}

void rtm_get_buried_reg_nodes_of_cell(const TDB_NETLIST_CELL *cell, const TDB_NETLIST *nl,
                                      const RTM_HIPI_SLOT_MGR *slots, std::vector<TDB_NODE *> &out)
{
    for (TDB_NODE_ID_TYPE id : cell->buried()) {
        TDB_NODE *n = nl->get_live_node(id);
        if (n && n->is_reg() && slots->get_tdb_node_type(n) == RTM_NODE_TYPE_BURIED)
            out.push_back(n);
    }
}

TDB_NODE *rtm_get_single_buried_reg_of_atom(const CDB_ATOM_NODE *atom, const TDB_NETLIST *nl,
                                            const RTM_HIPI_SLOT_MGR *slots)
{
    std::vector<TDB_NODE *> regs = buried_regs(atom, nl, slots);
    // Two or more registers give null just as none does, because there would be no telling which
    // one is meant.
    return regs.size() == 1 ? regs[0] : nullptr;
}

bool rtm_get_buried_reg_pair_of_atom(const CDB_ATOM_NODE *atom, const TDB_NETLIST *nl, const RTM_HIPI_SLOT_MGR *slots,
                                     TDB_NODE *&first, TDB_NODE *&second)
{
    std::vector<TDB_NODE *> regs = buried_regs(atom, nl, slots);
    // Both outputs are nulled on failure, so no stale pointer is left. On success the order is
    // that of the cell's list and says nothing about roles, so callers must test both ways round.
    if (regs.size() != 2) {
        first = second = nullptr;
        return false;
    }
    first = regs[0];
    second = regs[1];
    return true;
}

// Finds a => b and a => m => b, but not a => m => n => b. A node reaches itself here just by a
// path that leads back to it; the next function adds the plain a == b case.
bool rtm_reaches_within_two_hops(const TDB_NODE *a, const TDB_NODE *b)
{
    for (auto it = a->begin_fanout(); it != a->end_fanout(); ++it) {
        const TDB_NODE *d = (*it)->get_dst_node();
        if (d == b || (d && d->fanout_edges_find_edge_with_destination(b)))
            return true;
    }
    return false;
}

bool rtm_same_or_reaches_within_two_hops(const TDB_NODE *a, const TDB_NODE *b)
{
    return a == b || rtm_reaches_within_two_hops(a, b);
}

// Tells whether edge is a hop of x => y or of x => m => y. An edge ending in y is the last hop, so
// its source must be x or have a synchronous fan-in from x. Another edge must start at x and have
// y one hop further on. In x => m => y, m => y is settled by the first return and x => m by the
// second.
bool rtm_edge_on_short_path(const TDB_EDGE *edge, const TDB_NODE *x, const TDB_NODE *y)
{
    const TDB_NODE *s = edge->get_src_node(), *d = edge->get_dst_node();
    if (d == y)
        return s == x || (s && s->synch_edges_find_edge_with_source(x));
    return s == x && d && d->fanout_edges_find_edge_with_destination(y);
}

// The port is read off the input term of the node one edge back. Synchronous and clock fan-ins are
// both searched, so the function serves for clock ports as well as for the write and read sides.
bool rtm_node_has_fanin_from_port(const TDB_NODE *node, int input_port)
{
    for (uint32_t kind : {TDB_EDGE_FANIN_TYPE_SYNCH, TDB_EDGE_FANIN_TYPE_CLOCK})
        for (auto it = node->begin_fanin(kind); it != node->end_fanin(); ++it) {
            const TDB_NODE *src = (*it)->get_src_node();
            if (src && src->get_iterm() && src->get_iterm()->is_used_as(input_port))
                return true;
        }
    return false;
}

// Looks one edge ahead; an output term behind a further node is not found.
bool rtm_node_fans_out_to_port(const TDB_NODE *node, int output_port)
{
    for (auto it = node->begin_fanout(); it != node->end_fanout(); ++it) {
        const TDB_NODE *dst = (*it)->get_dst_node();
        if (dst && dst->get_oterm() && dst->get_oterm()->is_used_as(output_port))
            return true;
    }
    return false;
}

// Gives true or raises the internal error, never false. Call it once the clock tests have shown
// that a pair of buried registers is due.
bool rtm_check_buried_pair_connected(const CDB_ATOM_NODE *atom, const TDB_NETLIST *nl, const RTM_HIPI_SLOT_MGR *slots)
{
    TDB_NODE *a = nullptr, *b = nullptr;
    const bool got_pair = rtm_get_buried_reg_pair_of_atom(atom, nl, slots, a, b);
    RTM_RAM_CHECK(got_pair, "got_pair");
    RTM_RAM_CHECK(rtm_same_or_reaches_within_two_hops(a, b) || rtm_same_or_reaches_within_two_hops(b, a),
                  "buried_nodes_connected_in_at_most_two_hops");
    return true;
}

void rtm_collect_cell_internal_edges(const TDB_NETLIST_CELL *cell, const TDB_NETLIST *nl, std::vector<TDB_EDGE *> &out)
{
    for (const auto *list : {&cell->inputs(), &cell->outputs(), &cell->buried()})
        for (TDB_NODE_ID_TYPE id : *list) {
            const TDB_NODE *n = nl->get_live_node(id);
            if (!n)
                continue;
            // Going by fan-outs meets an edge at its source, so one inside the cell is not added
            // again from its destination. The cell id test drops edges that leave the cell.
            for (auto it = n->begin_fanout(); it != n->end_fanout(); ++it) {
                const TDB_NODE *d = (*it)->get_dst_node();
                if (d && d->get_cell_id() == cell->get_id())
                    out.push_back(*it);
            }
        }
}

TDB_NODE *rtm_find_unconnected_buried_peer(const TDB_NODE *node, const RTM_HIPI_SLOT_MGR *slots)
{
    const TDB_NETLIST *nl = slots->get_tdb_netlist();
    const TDB_NETLIST_CELL *tdb_cell = nl->get_cell_from_tdb_node(node);
    RTM_RAM_CHECK(tdb_cell != nullptr, "tdb_cell != nullptr");
    std::vector<TDB_NODE *> buried;
    rtm_get_buried_nodes_of_cell(tdb_cell, nl, slots, buried);
    // The id order makes a pair show up from one side: for unconnected nodes 4 and 9, asking for 4
    // can return 9, while asking for 9 skips 4. Both directions are tested, as a path may run
    // either way.
    for (TDB_NODE *m : buried)
        if (m != node && m->get_id() >= node->get_id() && !rtm_same_or_reaches_within_two_hops(node, m) &&
            !rtm_same_or_reaches_within_two_hops(m, node))
            return m;
    return nullptr;
}

// ---------------------------------------------------------------- clocks and features

const CDB_ATOM_OTERM *rtm_lutram_port110_reg_clock(const CDB_ATOM_NODE *atom)
{
    RTM_RAM_CHECK(atom && atom->is_lutram(), "atom->is_lutram()");
    const CDB_ATOM_OTERM *clock = nullptr;
    bool any = false;
    // Constant read-side inputs are skipped; the live ones must each be driven by a register, all
    // on one clock. One input without such a driver or with a second clock gives null, and so does
    // an atom with no live read-side input.
    for (const CDB_ATOM_ITERM *t : atom->iterms()) {
        RTM_RAM_CHECK(t, "iterm");
        if (!t->is_used_as(DB_IPORT_RAM_READ_SIDE) || t->is_vcc_or_gnd())
            continue;
        const CDB_ATOM_OTERM *src = t->get_source(CDB_TRAVERSE_HIER);
        const CDB_ATOM_OTERM *c = src ? reg_clock_driver(src->get_atom()) : nullptr;
        if (!c || (clock && c != clock))
            return nullptr;
        clock = c;
        any = true;
    }
    return any ? clock : nullptr;
}

const CDB_ATOM_OTERM *rtm_port42_fanout_reg_clock(const CDB_ATOM_NODE *atom)
{
    const CDB_ATOM_OTERM *out = atom ? atom->get_output_term_by_type(DB_OPORT_RAM_PORTB_OUT) : nullptr;
    if (!out)
        return nullptr;
    const CDB_ATOM_OTERM *clock = nullptr;
    // One load that is not a register with a driven clock, or two different clocks, gives null. An
    // output without fan-out leaves clock null as well.
    for (const CDB_ATOM_ITERM *t : out->fanout(CDB_TRAVERSE_HIER)) {
        const CDB_ATOM_OTERM *c = reg_clock_driver(t->get_atom());
        if (!c || (clock && c != clock))
            return nullptr;
        clock = c;
    }
    return clock;
}

// The one buried register must hang on CLK0 and the write side and be free of CLK1 and the read
// side. CLK1 must also be absent or unconnected on the atom itself.
bool rtm_lutram_single_reg_matches(const CDB_ATOM_NODE *atom, const TDB_NETLIST *nl, const RTM_HIPI_SLOT_MGR *slots)
{
    const TDB_NODE *r = rtm_get_single_buried_reg_of_atom(atom, nl, slots);
    if (!r || !rtm_node_has_fanin_from_port(r, DB_IPORT_CLK0) || !rtm_node_has_fanin_from_port(r, DB_IPORT_RAM_WRITE_SIDE) ||
        rtm_node_has_fanin_from_port(r, DB_IPORT_CLK1) || rtm_node_has_fanin_from_port(r, DB_IPORT_RAM_READ_SIDE))
        return false;
    const CDB_ATOM_ITERM *clk1 = atom->get_input_term_by_type(DB_IPORT_CLK1);
    return !clk1 || !clk1->is_connected();
}

bool rtm_dsp_is_in_chain(const CDB_ATOM_NODE *atom)
{
    RTM_RAM_CHECK(atom, "atom");
    // A cascade term counts just when it is in use: an input needs a source, an output a fan-out.
    for (const CDB_ATOM_ITERM *t : atom->iterms())
        if ((t->get_port_type() == DB_IPORT_DSP_CASCADE_IN || t->get_port_type() == DB_IPORT_DSP_CASCADE_IN2) &&
            t->get_source(CDB_TRAVERSE_HIER))
            return true;
    for (const CDB_ATOM_OTERM *t : atom->oterms())
        if ((t->get_port_type() == DB_OPORT_DSP_CASCADE_OUT || t->get_port_type() == DB_OPORT_DSP_CASCADE_OUT2) &&
            t->has_fanout(CDB_TRAVERSE_HIER))
            return true;
    return false;
}

bool rtm_ram_has_mif(const CDB_ATOM_NODE *atom)
{
    RTM_RAM_CHECK(atom, "atom");
    RTM_RAM_CHECK(atom->is_lutram() || atom->is_ram(), "atom->is_lutram() || atom->is_ram()");
    std::string mif = CUT_RAM_UTIL::get_mif_filename(atom);
    // Lower case makes NONE and None count as no file, like an empty name. The unsigned char
    // parameter is needed because tolower is undefined for most negative values.
    std::transform(mif.begin(), mif.end(), mif.begin(), [](unsigned char c) { return std::tolower(c); });
    return !mif.empty() && mif != "none";
}

bool rtm_ram_has_active_wren_and_mif(const CDB_ATOM_NODE *atom)
{
    // The type is tested before the call because rtm_ram_has_mif raises an error for atoms that
    // are no RAM.
    if (!atom || !(atom->is_ram() || atom->is_lutram()) || !rtm_ram_has_mif(atom))
        return false;
    if (atom->is_ram()) {
        const CDB_ATOM_ITERM *we = atom->get_input_term_by_type(DB_IPORT_RAM_PORTA_WE);
        // Port B's write enable is consulted just when the atom has no port A term; a port A term
        // not tied to VCC already gives false.
        if (!we)
            we = atom->get_input_term_by_type(DB_IPORT_RAM_PORTB_WE);
        return we && we->is_vcc();
    }
    const CDB_ATOM_ITERM *we = atom->get_input_term_by_type(DB_IPORT_LUTRAM_WE);
    return we && we->is_vcc();
}

bool rtm_ram_is_ecc(const CDB_ATOM_NODE *atom)
{
    RTM_RAM_CHECK(atom, "atom");
    RTM_RAM_CHECK(atom->is_lutram() || atom->is_ram(), "atom->is_lutram() || atom->is_ram()");
    if (atom->is_lutram())
        return false;
    return CUT_RAM_UTIL::ram_mode_is(atom, 0, CDB_RAM_FLAG_ECC) || CUT_RAM_UTIL::ram_mode_is(atom, 1, CDB_RAM_FLAG_ECC);
}

bool rtm_ram_is_forwarding(const CDB_ATOM_NODE *atom)
{
    RTM_RAM_CHECK(atom, "atom");
    RTM_RAM_CHECK(atom->is_lutram() || atom->is_ram(), "atom->is_lutram() || atom->is_ram()");
    return !atom->is_lutram() && CUT_RAM_UTIL::get_enable_coherent_read(atom) == 0;
}

bool rtm_ram_is_mixed_width(const CDB_ATOM_NODE *atom)
{
    RTM_RAM_CHECK(atom, "atom");
    RTM_RAM_CHECK(atom->is_lutram() || atom->is_ram(), "atom->is_lutram() || atom->is_ram()");
    if (atom->is_lutram())
        return false;
    // The mode is taken from port 0 and the widths from both: 8 and 32 make the RAM mixed, 16 and
    // 16 do not.
    return (CUT_RAM_UTIL::ram_mode_is(atom, 0, CDB_RAM_FLAG_SIMPLE_DUAL_PORT) ||
            CUT_RAM_UTIL::ram_mode_is(atom, 0, CDB_RAM_FLAG_TRUE_DUAL_PORT)) &&
           CUT_RAM_UTIL::get_data_width(atom, 1) != CUT_RAM_UTIL::get_data_width(atom, 0);
}

// ---------------------------------------------------------------- modes and block edges

RTM_RAM_MODE rtm_get_ram_mode(const CDB_ATOM_NODE *atom, const TDB_NETLIST *nl, const RTM_HIPI_SLOT_MGR *slots)
{
    if (!atom || !(atom->is_ram() || atom->is_lutram()))
        return RTM_RAM_MODE_UNSUPPORTED;
    // The first match wins. The block RAM tests exclude one another by mode and clocks, the LUT
    // RAM tests by the number of buried registers and the read-side clock, so the order within
    // each group does not change the result. A new test should keep to that.
    static const struct {
        bool (*test)(const CDB_ATOM_NODE *, const TDB_NETLIST *, const RTM_HIPI_SLOT_MGR *);
        RTM_RAM_MODE mode;
    } s_tests[] = {
        {is_sdp_rw_clks_bram, RTM_RAM_MODE_SIMPLE_DUAL_PORT_RW_CLKS_BRAM},
        {is_sdp_io_clks_bram, RTM_RAM_MODE_SIMPLE_DUAL_PORT_IO_CLKS_BRAM},
        {is_tdp_io_clks_bram, RTM_RAM_MODE_TRUE_DUAL_PORT_IO_CLKS_BRAM},
        {is_tdp_ab_clks_bram, RTM_RAM_MODE_TRUE_DUAL_PORT_AB_CLKS_BRAM},
        {is_sdp_io_clks_lutram, RTM_RAM_MODE_SIMPLE_DUAL_PORT_IO_CLKS_LUTRAM},
        {is_sdp_io_clks_lutram_packed_oreg, RTM_RAM_MODE_SIMPLE_DUAL_PORT_IO_CLKS_LUTRAM_PACKED_OREG},
        {is_sdp_rw_clks_lutram, RTM_RAM_MODE_SIMPLE_DUAL_PORT_RW_CLKS_LUTRAM},
    };
    RTM_RAM_MODE mode = RTM_RAM_MODE_UNSUPPORTED;
    for (const auto &t : s_tests)
        if (t.test(atom, nl, slots)) {
            mode = t.mode;
            break;
        }
    rtm_dbg_print("RTM RAM MODE! The node %s is %s!", atom->get_string_hpath().c_str(), rtm_ram_mode_name(mode));
    return mode;
}

namespace {

// Null unless both ends belong to one and the same atom, which is how the callers drop edges
// between blocks.
const CDB_ATOM_NODE *common_atom(RNL_EDGE edge, const RTM_HIPI_SLOT_MGR *slots)
{
    const RTM_RNL_NETLIST &view = *slots->get_rnl_netlist();
    RNL_NODE s = view.get_src_node(edge), d = view.get_dst_node(edge);
    if (s.is_null() || d.is_null())
        return nullptr;
    const CDB_ATOM_NODE *as = atom_of_rnl_node(s, view), *ad = atom_of_rnl_node(d, view);
    return as && as == ad ? as : nullptr;
}

// Goes by the source's cell alone; whether the destination lies in it is left to the caller. A
// null edge or a source without a cell raises the error.
std::vector<TDB_NODE *> src_cell_buried_regs(const TDB_EDGE *edge, const RTM_HIPI_SLOT_MGR *slots)
{
    const TDB_NODE *src = edge ? edge->get_src_node() : nullptr;
    const TDB_NETLIST *nl = src ? src->get_netlist() : nullptr;
    const TDB_NETLIST_CELL *src_cell = nl ? nl->get_cell_from_tdb_node(src) : nullptr;
    RTM_RAM_CHECK(src_cell, "src_cell");
    std::vector<TDB_NODE *> out;
    rtm_get_buried_reg_nodes_of_cell(src_cell, nl, slots, out);
    return out;
}

} // namespace

RTM_RAM_MODE rtm_get_ram_mode_of_edge(RNL_EDGE edge, const RTM_HIPI_SLOT_MGR *slots)
{
    const CDB_ATOM_NODE *a = common_atom(edge, slots);
    if (!a || !(a->is_ram() || a->is_lutram()))
        return RTM_RAM_MODE_UNSUPPORTED;
    return rtm_get_ram_mode(a, slots->get_tdb_netlist(), slots);
}

// Accepts LUT RAMs and block RAMs that are not dual-clock, in simple dual-port mode. The two
// buried nodes need not be registers, and the edge may be a hop between them in either direction.
bool rtm_is_ram_internal_edge(RNL_EDGE edge, const RTM_HIPI_SLOT_MGR *slots)
{
    const CDB_ATOM_NODE *a = common_atom(edge, slots);
    if (!a || !(a->is_lutram() || (a->is_ram() && !CUT_HIPI_UTIL::is_dual_clock_ram(a))))
        return false;
    if (CUT_RAM_UTIL::get_ram_mode(a) != CDB_RAM_FLAG_SIMPLE_DUAL_PORT)
        return false;
    const TDB_NETLIST *nl = slots->get_tdb_netlist();
    const TDB_NETLIST_CELL *cell = nl->get_cell_from_atom_id(a->get_id());
    RTM_RAM_CHECK(cell != nullptr, "cell != nullptr");
    std::vector<TDB_NODE *> b;
    rtm_get_buried_nodes_of_cell(cell, nl, slots, b);
    if (b.size() != 2)
        return false;
    const TDB_EDGE *tdb_edge = slots->get_rnl_netlist()->get_tdb_edge(edge);
    // An engine edge that mirrors no host edge links a block's output to the first routing element
    // of its net (the element's node takes the driving block's atom): it lies outside the block.
    if (tdb_edge == nullptr && edge.is_rtm())
        return false;
    RTM_RAM_CHECK(tdb_edge != nullptr, "tdb_edge != nullptr");
    return rtm_edge_on_short_path(tdb_edge, b[0], b[1]) || rtm_edge_on_short_path(tdb_edge, b[1], b[0]);
}

// The input register is the one fed from both the write and the read side, while the other must
// drive port B's output. Pass k = 0 tries r[0] as input and k = 1 the reverse. If neither fits,
// the error is raised, so callers can rely on two non-null registers.
void rtm_get_ram_in_out_regs(const TDB_EDGE *edge, TDB_NODE *&in_reg, TDB_NODE *&out_reg, const RTM_HIPI_SLOT_MGR *slots)
{
    std::vector<TDB_NODE *> r = src_cell_buried_regs(edge, slots);
    RTM_RAM_CHECK(r.size() == 2, "buried_nodes.size() == 2");
    in_reg = out_reg = nullptr;
    for (int k = 0; k < 2 && !in_reg; ++k) {
        TDB_NODE *i = r[k], *o = r[1 - k];
        if (rtm_node_has_fanin_from_port(i, DB_IPORT_RAM_WRITE_SIDE) &&
            rtm_node_has_fanin_from_port(i, DB_IPORT_RAM_READ_SIDE) && rtm_node_fans_out_to_port(o, DB_OPORT_RAM_PORTB_OUT)) {
            in_reg = i;
            out_reg = o;
        }
    }
    RTM_RAM_CHECK(in_reg && out_reg, "in_reg && out_reg");
}

// Mind the parameter order: read comes before write. With two registers, the write one is fed from
// the write side, and the other must be fed from the read side and drive port B's output.
void rtm_get_ram_write_read_nodes(const TDB_EDGE *edge, TDB_NODE *&read_node, TDB_NODE *&write_node,
                                  const RTM_HIPI_SLOT_MGR *slots)
{
    std::vector<TDB_NODE *> r = src_cell_buried_regs(edge, slots);
    read_node = write_node = nullptr;
    if (r.size() == 2) {
        for (int k = 0; k < 2 && !write_node; ++k) {
            TDB_NODE *w = r[k], *rd = r[1 - k];
            if (rtm_node_has_fanin_from_port(w, DB_IPORT_RAM_WRITE_SIDE) &&
                rtm_node_has_fanin_from_port(rd, DB_IPORT_RAM_READ_SIDE) &&
                rtm_node_fans_out_to_port(rd, DB_OPORT_RAM_PORTB_OUT)) {
                write_node = w;
                read_node = rd;
            }
        }
    } else {
        RTM_RAM_CHECK(r.size() == 1, "buried_nodes.size() == 1");
        // A single register is taken as the write end. There is no read register then, so the host
        // node of port B's output term serves as the read end.
        write_node = r[0];
        const TDB_NODE *src = edge->get_src_node();
        const CDB_ATOM_NODE *src_atom = tdb_get_atom_from_node(src, src->get_netlist());
        RTM_RAM_CHECK(src_atom, "src_atom");
        const CDB_ATOM_OTERM *output_term = src_atom->get_output_term_by_type(DB_OPORT_RAM_PORTB_OUT);
        RTM_RAM_CHECK(output_term, "output_term");
        read_node = src->get_netlist()->get_tdb_node_from_oterm(output_term);
    }
    RTM_RAM_CHECK(write_node && read_node, "write_node && read_node");
}

// The edge may run either way between the pair. Exactly two buried registers are required, so do
// not ask this of a block with one.
bool rtm_edge_joins_buried_pair(const TDB_EDGE *edge, const RTM_HIPI_SLOT_MGR *slots)
{
    std::vector<TDB_NODE *> r = src_cell_buried_regs(edge, slots);
    RTM_RAM_CHECK(r.size() == 2, "buried_nodes.size() == 2");
    return rtm_edge_on_short_path(edge, r[0], r[1]) || rtm_edge_on_short_path(edge, r[1], r[0]);
}

bool rtm_edge_on_out_to_in_reg_path(const TDB_EDGE *edge, const RTM_HIPI_SLOT_MGR *slots)
{
    TDB_NODE *in = nullptr, *out = nullptr;
    rtm_get_ram_in_out_regs(edge, in, out, slots);
    // The output register is passed as the start, so this matches the way back to the input
    // register and not the forward path.
    return rtm_edge_on_short_path(edge, out, in);
}

bool rtm_edge_on_read_to_write_path(const TDB_EDGE *edge, const RTM_HIPI_SLOT_MGR *slots)
{
    TDB_NODE *rd = nullptr, *wr = nullptr;
    rtm_get_ram_write_read_nodes(edge, rd, wr, slots);
    // In a block with one buried register, rd is the output term's node, so this asks for a path
    // from the output back to the register.
    return rtm_edge_on_short_path(edge, rd, wr);
}

bool rtm_edge_on_write_to_read_path(const TDB_EDGE *edge, const RTM_HIPI_SLOT_MGR *slots)
{
    TDB_NODE *rd = nullptr, *wr = nullptr;
    rtm_get_ram_write_read_nodes(edge, rd, wr, slots);
    // With one buried register the same call covers the hops from that register to the output
    // term's node.
    return rtm_edge_on_short_path(edge, wr, rd);
}
