// Timing netlist from the atom netlist, and delay annotation per timing model.
#include "host/timing/pti/pti_delay_annotator.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <map>
#include <optional>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_db_entries.h"
#include "host/design/cdb/cdb_re_routing.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/device/delay/fdi_timing_model.h"
#include "host/device/device/dev_constants.h"
#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/device/dygr/dygr_route_info.h"
#include "host/support/cfg/cfg.h"
#include "host/timing/pti/pti_dsp_blocks.h"
#include "host/timing/tdb/tdb_manager.h"

namespace {

bool is_register_clock(int port) { return port == DB_IPORT_CLK || port == DB_IPORT_CLK0 || port == DB_IPORT_CLK1; }

bool is_async_control(const CDB_ATOM_ITERM *t)
{
    const int port = t->get_port_type();
    return (port == DB_IPORT_CLR && !CUT_ATOM_UTIL::is_clear_iterm_sclear(t)) || port == DB_IPORT_ACLR ||
           port == DB_IPORT_ACLR_ALT || port == DB_IPORT_APRE;
}

// The own name of a RAM's output register (its input register is "reg").
const char *const k_ram_output_register = "oreg";
// The own name of the read register of a RAM on two clocks whose outputs are not registered.
const char *const k_ram_read_register = "rreg";
// The own name of the node between a RAM's two registers: its array, which the input register
// reads from and the output (or read) register takes the word from. The array is one node of the
// cell with a single data arc in and out, so that the array's read stands apart from both registers.
const char *const k_ram_array = "array";

// The output port of a RAM whose data leave through an output register, and that register's
// clock port (the RAM's clock input feeding it); DB_INPUT_PORT_TYPE_MAX when the port reads
// straight from the array.
int ram_output_register_clock(const CDB_ATOM_NODE *a, int port)
{
    if (!(a->is_ram() || a->is_lutram()))
        return DB_INPUT_PORT_TYPE_MAX;
    const CDB_RAM_INFO *ri = a->get_ram_info();
    if (!ri)
        return DB_INPUT_PORT_TYPE_MAX;
    const auto it = ri->output_port_clock.find(port);
    return it == ri->output_port_clock.end() ? int(DB_INPUT_PORT_TYPE_MAX) : it->second;
}

// A RAM whose write side and read side are on two clocks (a dual-clock FIFO's block): the write
// clock's port, and through rclk the read clock's; DB_INPUT_PORT_TYPE_MAX for any other atom.
int ram_write_clock_apart(const CDB_ATOM_NODE *a, int *rclk)
{
    if (!a->is_ram())
        return DB_INPUT_PORT_TYPE_MAX;
    const CDB_RAM_INFO *ri = a->get_ram_info();
    if (!ri || !ri->dual_clock)
        return DB_INPUT_PORT_TYPE_MAX;
    const auto w = ri->input_port_clock.find(DB_IPORT_RAM_WRITE_SIDE), r = ri->input_port_clock.find(DB_IPORT_RAM_READ_SIDE);
    if (w == ri->input_port_clock.end() || r == ri->input_port_clock.end() || w->second == r->second ||
        w->second == DB_INPUT_PORT_TYPE_MAX || r->second == DB_INPUT_PORT_TYPE_MAX)
        return DB_INPUT_PORT_TYPE_MAX;
    *rclk = r->second;
    return w->second;
}

// A RAM or LUTRAM whose read side has no clock (its read_clock "none"): the word at the read
// address leaves through the array with no register (a LUTRAM read asynchronously).
bool ram_reads_asynchronously(const CDB_ATOM_NODE *a)
{
    if (!(a->is_ram() || a->is_lutram()))
        return false;
    const CDB_RAM_INFO *ri = a->get_ram_info();
    if (!ri)
        return false;
    const auto r = ri->input_port_clock.find(DB_IPORT_RAM_READ_SIDE);
    return r != ri->input_port_clock.end() && r->second == DB_INPUT_PORT_TYPE_MAX;
}

// Keeper-like atoms: registers and clocked blocks.
bool is_sequential(const CDB_ATOM_NODE *a)
{
    if (a->is_ff())
        return a->is_ff_enabled();
    if (a->is_ram() || a->is_lutram() || a->is_mac() || a->is_generic())
        for (auto *t : a->iterms())
            if (is_register_clock(t->get_port_type()))
                return true;
    return false;
}

std::string port_name(const CDB_ATOM_NODE *a)
{
    std::string s = a->get_string_hpath();
    const std::string suffix = "~output";
    if (a->is_output() && s.size() > suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0)
        s.resize(s.size() - suffix.size());
    return s;
}

// The hop a register on a routing element stands at, on the route above hop: its element's hop,
// or the route's root when that element is the first below the root (a register there is timed
// as at the driver). TDB_ILLEGAL_ID when the route does not pass the register's element.
TDB_RE_HOP_ID register_position(const TDB_RE_HOP_MANAGER &hm, TDB_RE_HOP_ID hop, DEV_GLOBAL_ID gid)
{
    for (TDB_RE_HOP_ID h = hop; h != TDB_ILLEGAL_ID; h = hm.get_parent(h))
        if (hm.get_gid(h) == gid) {
            const TDB_RE_HOP_ID parent = hm.get_parent(h);
            return parent != TDB_ILLEGAL_ID && hm.get_parent(parent) == TDB_ILLEGAL_ID ? parent : h;
        }
    return TDB_ILLEGAL_ID;
}

// Runs compute(i, out[i - b]) for the items of each block of [0, n) in parallel, then apply(i,
// out[i - b]) for them in item order on the calling thread: what the items write (shared pools,
// observers) happens in the same order for any number of threads, and only a block's results are
// held at a time.
template <typename T, typename COMPUTE, typename APPLY> void in_blocks(int n, COMPUTE &&compute, APPLY &&apply)
{
    constexpr int block = 1 << 16;
    std::vector<T> out;
    for (int b = 0; b < n; b += block) {
        const int e = std::min(n, b + block);
        out.assign(e - b, T{});
        tbb::parallel_for(tbb::blocked_range<int>(b, e, 1024), [&](const tbb::blocked_range<int> &r) {
            for (int i = r.begin(); i != r.end(); ++i)
                compute(i, out[i - b]);
        });
        for (int i = b; i < e; ++i)
            apply(i, out[i - b]);
    }
}

// The LAB lines of a design: the clock-enable and synchronous-clear signals of the flip-flops
// placed in a LAB reach them over the LAB's own lines (DEV_LAB_NUM_CEN enables and
// DEV_LAB_NUM_SCLR clears a LAB), one line per driving output in one polarity (the line's
// inversion) and dev_lab_line_fanout flip-flops on it, given out in atom order (as the fit routes
// them to the LAB; the placer keeps every LAB within its lines). A line is
// a node "<register>~ENA<k>" or "<register>~SCLR<k>" of the first register that uses it: its
// route is that register's route to the pin, and it feeds the pin of every register of the LAB
// on the same signal. The retiming engine finds the LAB's slots on these nodes (the LAB's own
// routing-register slots of its secondary signals). A signal beyond the LAB's lines, a
// constant or an input without a route keeps its plain connections. Asynchronous clears reach
// their registers over lines too, but such a line holds no slot: its route is the pin's own.
struct LAB_LINES
{
    // Per input term on a line: the line's index in lines, and whether the term is the one whose
    // route the line takes.
    struct USE
    {
        size_t line = 0;
        bool owner = false;
    };
    // A line: its kind (the input port it feeds), its index among the LAB's lines of that kind,
    // and its node once made.
    struct LINE
    {
        int port = 0;
        int index = 0;
        TDB_NODE *node = nullptr;
    };
    std::unordered_map<const CDB_ATOM_ITERM *, USE> uses;
    std::vector<LINE> lines;
};

LAB_LINES find_lab_lines(const std::vector<CDB_ATOM_NODE *> &atoms, const CDB_RE_ROUTING *routing)
{
    LAB_LINES lines;
    const DEV_DEVICE *dev = DMGR_UTILITY::get_current_device();
    const DYGR_PLACE_INFO *place = dev && dev->get_die_info() ? dev->get_die_info()->get_place_info() : nullptr;
    if (!place)
        return lines;
    struct KEY
    {
        int x, y, port;
        const CDB_ATOM_OTERM *src;
        bool inverted;
        int group; // the flip-flops on the signal so far, over the line's fan-out
        auto operator<=>(const KEY &) const = default;
    };
    const int fanout = dev_lab_line_fanout(dev->get_shape().family);
    std::map<KEY, size_t> line_of;                                    // (LAB, kind, signal, group) -> line
    std::map<std::tuple<int, int, int>, int> used;                    // lines given out per LAB and kind
    std::map<std::tuple<int, int, int, const CDB_ATOM_OTERM *, bool>, int> seen; // flip-flops per LAB, kind and signal
    for (const CDB_ATOM_NODE *a : atoms) {
        // Flip-flops, and LUTRAMs (which take a LAB whole, from its first LUT position).
        const bool lutram = a->is_lutram();
        if (!(lutram || (a->is_ff() && a->is_ff_enabled())) || a->get_location_index() < 0 || pti_is_routing_register(a))
            continue;
        const DYGR_PLACE_ELEMENT *pe = place->get_place_element(static_cast<DEV_GLOBAL_ID>(a->get_location_index()));
        if (!pe || (lutram ? pe->kind != DEV_ELEMENT_LCELL : pe->kind != DEV_ELEMENT_LAB_FF || pe->z >= DEV_LAB_SCLR_Z0))
            continue; // not a register position of a LAB (a LAB slot holds no lines), or a LUTRAM off the LABs
        for (const int port : {int(DB_IPORT_ENA), int(DB_IPORT_SCLR)}) {
            // A LUTRAM's write enable is on an enable line, its synchronous clear on a clear line.
            const CDB_ATOM_ITERM *t = !lutram                ? a->get_input_term_by_type(port)
                                      : port == DB_IPORT_ENA ? a->get_input_term_by_type(DB_IPORT_LUTRAM_WE)
                                                             : a->get_input_term_by_type(DB_IPORT_CLR);
            const CDB_ATOM_OTERM *src = t ? t->get_source(CDB_TRAVERSE_HIER) : nullptr;
            if (!src || !routing || !routing->get_iterm_elements(t))
                continue; // a constant, or not routed to the LAB's line
            const bool inv = t->is_inverted();
            const KEY key{pe->x, pe->y, port, src, inv, seen[{pe->x, pe->y, port, src, inv}]++ / fanout};
            auto found = line_of.find(key);
            if (found != line_of.end()) {
                lines.uses[t] = {found->second, false};
                continue;
            }
            int &n = used[{pe->x, pe->y, port}];
            if (n >= (port == DB_IPORT_ENA ? DEV_LAB_NUM_CEN : DEV_LAB_NUM_SCLR))
                continue;
            line_of.emplace(key, lines.lines.size());
            lines.uses[t] = {lines.lines.size(), true};
            lines.lines.push_back({port, n++, nullptr});
        }
    }
    return lines;
}

// A LAB line node (see find_lab_lines): a node of a register's or a LUTRAM's cell on no term of
// its own.
bool is_lab_line_node(const TDB_NODE *n)
{
    const CDB_ATOM_NODE *a = n->get_atom();
    return a && (a->is_ff() || a->is_lutram()) && !n->is_reg() && !n->get_iterm() && !n->get_oterm() &&
           n->is_sta_type(TDB_STA_TYPE_OUTPUT_TERM);
}

// The input term whose route a LAB line takes: the pin of its own register that it feeds.
const CDB_ATOM_ITERM *lab_line_term(const TDB_NODE *n)
{
    for (auto it = n->begin_fanout(); it != n->end_fanout(); ++it)
        if (const TDB_NODE *d = it->get_dst_node(); d && d->get_iterm() && d->get_atom() == n->get_atom())
            return d->get_iterm();
    return nullptr;
}

} // namespace

bool pti_is_routing_register(const CDB_ATOM_NODE *a) { return a && a->is_ff() && a->is_at_routing_gid(); }

bool pti_is_qfbk_link(const CDB_ATOM_OTERM *o, const CDB_ATOM_ITERM *t, const CDB_RE_ROUTING *routing)
{
    if (!o || !t || o->get_port_type() != DB_OPORT_REG_OUT || t->get_port_type() != DB_IPORT_D)
        return false;
    // The register site of a flip-flop placed in a LAB's register positions (a copy the engine
    // places beside a register has its site but no coordinates of its own).
    const DEV_DEVICE *device = DMGR_UTILITY::get_current_device();
    const DYGR_DIE_INFO *die = device ? device->get_die_info() : nullptr;
    auto lab_site = [&](const CDB_ATOM_NODE *a) -> const DYGR_PLACE_ELEMENT * {
        if (!die || !a || !a->is_ff() || !a->is_placed() || a->is_at_routing_gid())
            return nullptr;
        const DYGR_PLACE_ELEMENT *e = die->get_place_info()->get_place_element(static_cast<DEV_GLOBAL_ID>(a->get_location_index()));
        return e && e->kind == DEV_ELEMENT_LAB_FF && e->z >= 0 && e->z < DEV_ALMS_PER_LAB * DEV_POSITIONS_PER_ALM ? e : nullptr;
    };
    const DYGR_PLACE_ELEMENT *from = lab_site(o->get_atom()), *to = lab_site(t->get_atom());
    return from && to && from->x == to->x && from->y == to->y && (routing == nullptr || routing->get_sink_element(t) < 0);
}

namespace {

// A carry link: a LUT cell's carry out into a LUT cell's carry in.
bool is_carry_link(const CDB_ATOM_OTERM *o, const CDB_ATOM_ITERM *t)
{
    return o && t && o->get_port_type() == DB_OPORT_CARRY_OUT && t->get_port_type() == DB_IPORT_CARRY_IN &&
           o->get_atom() && o->get_atom()->is_lcell_comb() && t->get_atom() && t->get_atom()->is_lcell_comb();
}

// A placed carry link whose ends lie in two LABs.
bool crosses_labs(const CDB_ATOM_NODE *from, const CDB_ATOM_NODE *to)
{
    return from->get_x() >= 0 && to->get_x() >= 0 && (from->get_x() != to->get_x() || from->get_y() != to->get_y());
}

bool carry_leaves_lab(const CDB_ATOM_OTERM *o)
{
    if (!o || o->get_port_type() != DB_OPORT_CARRY_OUT)
        return false;
    for (const CDB_ATOM_ITERM *t : o->fanout(CDB_TRAVERSE_HIER))
        if (is_carry_link(o, t) && crosses_labs(o->get_atom(), t->get_atom()))
            return true;
    return false;
}

// A flip-flop in a LAB's carry slot fed by a carry out: the LAB's registered carry slot.
bool is_carry_slot_register(const CDB_ATOM_NODE *a)
{
    if (!a || !a->is_ff() || a->is_at_routing_gid() || a->get_location_index() < 0)
        return false;
    // The site's own position (an atom's coordinates may lag behind a new location).
    const DEV_DEVICE *dev = DMGR_UTILITY::get_current_device();
    const DYGR_PLACE_INFO *place = dev && dev->get_die_info() ? dev->get_die_info()->get_place_info() : nullptr;
    const DYGR_PLACE_ELEMENT *site = place ? place->get_place_element(static_cast<DEV_GLOBAL_ID>(a->get_location_index())) : nullptr;
    if (!site || site->z != DEV_LAB_CARRY_Z)
        return false;
    const CDB_ATOM_ITERM *d = a->get_input_term_by_type(DB_IPORT_D);
    const CDB_ATOM_OTERM *src = d ? d->get_source(CDB_TRAVERSE_HIER) : nullptr;
    return src && src->get_port_type() == DB_OPORT_CARRY_OUT && src->get_atom() && src->get_atom()->is_lcell_comb();
}

// The cell-delay kind of a carry cell's arc from input t to output o.
int carry_arc_kind(const CDB_ATOM_ITERM *t, const CDB_ATOM_OTERM *o)
{
    const bool from_cin = t->get_port_type() == DB_IPORT_CARRY_IN, to_cout = o->get_port_type() == DB_OPORT_CARRY_OUT;
    return from_cin ? (to_cout ? FDI_CELL_CARRY_CIN_TO_COUT : FDI_CELL_CARRY_CIN_TO_SUM)
                    : (to_cout ? FDI_CELL_CARRY_DATA_TO_COUT : FDI_CELL_LUT);
}

} // namespace

PTI_DELAY_ANNOTATOR::PTI_DELAY_ANNOTATOR(CMP_FACADE *facade, bool for_retimer)
    : m_atoms(facade ? facade->get_atom_netlist() : nullptr), m_retimer_mode(for_retimer)
{
    if (facade && facade->get_cmp_action_point_instance())
        if (CDB_DB_ENTRIES *db = CDB_CMP_ENTRY::get_db_entries(facade->get_cmp_action_point_instance()))
            m_routing = db->get_chip_db_entry()->get_routing();
}

PTI_DELAY_ANNOTATOR::PTI_DELAY_ANNOTATOR(CDB_ATOM_NETLIST *atoms, bool for_retimer)
    : m_atoms(atoms), m_retimer_mode(for_retimer)
{
}

void PTI_DELAY_ANNOTATOR::unload_all_models(bool) { fdi_allow_timing_model_unload(true, true); }

void PTI_DELAY_ANNOTATOR::set_delay_profile(PTI_DELAY_PROFILE p)
{
    FDI_TIMING_MODEL::set_delay_profile(p == PTI_DELAY_PROFILE::UNIT ? FDI_PROFILE_UNIT : FDI_PROFILE_DEFAULT);
}

PTI_DELAY_PROFILE PTI_DELAY_ANNOTATOR::get_delay_profile()
{
    return FDI_TIMING_MODEL::get_delay_profile() == FDI_PROFILE_UNIT ? PTI_DELAY_PROFILE::UNIT
                                                                    : PTI_DELAY_PROFILE::DEFAULT;
}

bool PTI_DELAY_ANNOTATOR::start(int invoke_mode, bool, const TDB_TIMING_MODEL &model, bool)
{
    m_error.clear();
    if (!m_atoms) {
        m_error = "no design to annotate";
        return false;
    }
    TDB_NETLIST *nl = TDB_MANAGER::get()->get_tdb_netlist();
    if (invoke_mode == PTI_INVOKE_BUILD || (invoke_mode == PTI_INVOKE_LOAD_CORNER && !nl))
        return build(model);
    if (invoke_mode != PTI_INVOKE_LOAD_CORNER) {
        m_error = "unknown annotation mode " + std::to_string(invoke_mode);
        return false;
    }
    TDB_CORNER *c = nl->get_corner_manager().load_timing_model(model);
    annotate(*nl, c);
    return true;
}

bool PTI_DELAY_ANNOTATOR::build(const TDB_TIMING_MODEL &model)
{
    auto owned = std::make_unique<TDB_NETLIST>();
    TDB_NETLIST &nl = *owned;
    TDB_CORNER *corner = nl.get_corner_manager().load_timing_model(model);
    m_cut.clear();

    m_routed = 0;
    // Route trees as hops: one hop per routing element, below the hop of the nearest routing
    // element above it. On a data net (no input of the net is global or a clock) the driver's and
    // each sink's pin are hops of their own (no routing element, zero delay): the root hop stands
    // for the driver and the leaf hop of an input term for its pin, so that every routing element
    // of the route lies strictly between them. On clock and global nets the root is the first
    // routing element and the hop of an input term is that of the last routing element before it
    // (the clock leaf).
    // The hop of each element of the routing database (by its index), once made.
    std::vector<TDB_RE_HOP_ID> hop_of_element(m_routing ? m_routing->num_elements() : 0, TDB_ILLEGAL_ID);
    std::unordered_map<const CDB_ATOM_OTERM *, bool> data_net;
    auto is_data_net = [&](const CDB_ATOM_OTERM *src) {
        auto found = data_net.find(src);
        if (found != data_net.end())
            return found->second;
        bool data = true;
        for (CDB_ATOM_ITERM *sink : src->fanout(CDB_TRAVERSE_HIER))
            data = data && !sink->is_global() && !is_register_clock(sink->get_port_type());
        data_net.emplace(src, data);
        return data;
    };
    // A register on a routing element sits on its net's route tree: its data input ends at that
    // element, and the inputs it drives keep the tree's routes through it (so that the route of
    // a sink runs up to the net's first driver). A data input without an element list of its own
    // takes the path from the register's element up.
    std::unordered_map<int32_t, int> element_of_gid;
    std::vector<int> synthesized;
    auto routing_register_path = [&](const CDB_ATOM_ITERM *t) -> std::optional<CDB_RE_ROUTING::ELEMENT_LIST> {
        const CDB_ATOM_NODE *a = t->get_atom();
        if (!m_routing || t->get_port_type() != DB_IPORT_D || !pti_is_routing_register(a))
            return std::nullopt;
        if (element_of_gid.empty())
            for (size_t e = 0; e < m_routing->num_elements(); ++e)
                if (const int32_t v = m_routing->get_element_value(static_cast<int>(e)); v < 0 && v != -1)
                    element_of_gid.emplace(v, static_cast<int>(e));
        auto found = element_of_gid.find(a->get_location_index());
        if (found == element_of_gid.end())
            return std::nullopt;
        synthesized.clear();
        for (int e = found->second; e >= 0 && synthesized.size() <= m_routing->num_elements();
             e = m_routing->get_parent_element(e))
            synthesized.push_back(e);
        return CDB_RE_ROUTING::ELEMENT_LIST(synthesized);
    };
    // The hops of an input term's route (its element list from the routing database, found
    // beforehand, or none) below the output term src that drives it.
    auto route_hops = [&](const CDB_ATOM_ITERM *t, const CDB_ATOM_OTERM *src,
                          std::optional<CDB_RE_ROUTING::ELEMENT_LIST> list) -> TDB_RE_HOP_ID {
        if (!list)
            list = routing_register_path(t);
        if (!list)
            return TDB_ILLEGAL_ID;
        const bool pins = src && is_data_net(src);
        TDB_RE_HOP_ID hop = TDB_ILLEGAL_ID;
        for (auto it = list->rbegin(); it != list->rend(); ++it) {
            const int32_t raw = m_routing->get_element_value(*it);
            uint32_t value = static_cast<uint32_t>(raw);
            const bool routing = raw != -1 && (value & DEV_ROUTING_GID_BIT);
            if (!routing && !(pins && raw >= 0))
                continue;
            if (!routing)
                value = DEV_ILLEGAL_GLOBAL_ID; // a pin
            TDB_RE_HOP_ID &found = hop_of_element[*it];
            if (found == TDB_ILLEGAL_ID)
                found = nl.get_re_hop_manager().add_re_hop(hop, value, CDB_UNATENESS_POSITIVE);
            hop = found;
        }
        return hop;
    };
    std::vector<CDB_ATOM_NODE *> atoms;
    for (CDB_ATOM_NODE *a : m_atoms->nodes(CDB_TRAVERSE_HIER))
        if (!a->is_box() && !a->is_hier_port())
            atoms.push_back(a);

    // Nodes: terms, registers, ports. The port, register and input-term nodes of each atom are kept
    // for the arcs below.
    std::vector<std::pair<TDB_NODE *, TDB_NODE *>> port_and_reg(atoms.size(), {nullptr, nullptr});
    std::vector<TDB_NODE *> output_regs(atoms.size(), nullptr); // a RAM's output (or read) register
    std::vector<TDB_NODE *> ram_arrays(atoms.size(), nullptr);  // the array between a RAM's two registers
    std::unordered_map<size_t, std::vector<TDB_NODE *>> dsp_chains; // a clocked DSP block's buried nodes
    // The read clock of a RAM whose read side is registered apart from its write side.
    std::vector<int> read_side_clock(atoms.size(), DB_INPUT_PORT_TYPE_MAX);
    std::vector<TDB_NODE *> iterm_nodes;
    size_t num_iterms = 0, num_oterms = 0;
    for (const CDB_ATOM_NODE *a : atoms) {
        num_iterms += a->iterms().size();
        num_oterms += a->oterms().size();
    }
    nl.reserve_term_nodes(num_iterms, num_oterms);
    LAB_LINES lab_lines = find_lab_lines(atoms, m_routing);
    iterm_nodes.reserve(num_iterms);
    for (size_t ai = 0; ai < atoms.size(); ++ai) {
        CDB_ATOM_NODE *a = atoms[ai];
        const std::string iname = a->get_string_hpath();
        TDB_NETLIST_CELL *cell = nl.create_cell(a, a->get_id(), iname);
        if (a->is_input() || a->is_output()) {
            TDB_NODE *p = nl.create_node(port_name(a), TDB_NODE_FLAG_PIN, TDB_STA_TYPE_KEEPER, a, a->get_id());
            nl.add_node_to_cell(cell, p, a->is_input() ? 1 : 0);
            port_and_reg[ai].first = p;
        }
        for (CDB_ATOM_ITERM *t : a->iterms()) {
            TDB_NODE *n = nl.create_node(iname + "~" + t->get_pin_name(), 0, TDB_STA_TYPE_INPUT_TERM, a, a->get_id(), t);
            nl.add_node_to_cell(cell, n, 0);
            iterm_nodes.push_back(n);
            if (auto use = lab_lines.uses.find(t); use != lab_lines.uses.end() && use->second.owner) {
                LAB_LINES::LINE &line = lab_lines.lines[use->second.line];
                line.node = nl.create_node(iname + "~" + (line.port == DB_IPORT_ENA ? "ENA" : "SCLR") + std::to_string(line.index),
                                           0, TDB_STA_TYPE_OUTPUT_TERM, a, a->get_id());
                nl.add_node_to_cell(cell, line.node, 2);
            }
        }
        if (is_sequential(a)) {
            // A DSP block has a register per stage it uses, in its multiplier's chain.
            if (a->is_mac())
                dsp_chains.emplace(ai, pti_make_dsp_chain(nl, a, iname));
            else
                port_and_reg[ai].second = nl.create_buried_node(TDB_BURIED_REGISTER, a, a->get_id(), iname, "reg");
            // A RAM whose outputs are registered reads from its input register through the array
            // into an output register of its own; the outputs leave from that register. Only a
            // clock the block has connected clocks it.
            bool registered = false;
            for (CDB_ATOM_OTERM *o : a->oterms()) {
                const int clock = ram_output_register_clock(a, o->get_port_type());
                if (clock == DB_INPUT_PORT_TYPE_MAX)
                    continue;
                for (CDB_ATOM_ITERM *t : a->iterms())
                    registered = registered || (t->get_port_type() == clock && t->get_source(CDB_TRAVERSE_HIER));
            }
            if (registered)
                output_regs[ai] = nl.create_buried_node(TDB_BURIED_REGISTER, a, a->get_id(), iname, k_ram_output_register);
            // A RAM on two clocks: "reg" holds its write side on the write clock; its read side
            // is registered on the read clock, in the output register when the outputs are
            // registered, else in a read register "rreg" the outputs leave with the RAM's delay.
            int rclk = DB_INPUT_PORT_TYPE_MAX;
            if (ram_write_clock_apart(a, &rclk) != DB_INPUT_PORT_TYPE_MAX) {
                read_side_clock[ai] = rclk;
                if (!registered)
                    output_regs[ai] = nl.create_buried_node(TDB_BURIED_REGISTER, a, a->get_id(), iname, k_ram_read_register);
            }
            if (output_regs[ai])
                ram_arrays[ai] = nl.create_buried_node(TDB_BURIED_COMB, a, a->get_id(), iname, k_ram_array);
        }
        for (CDB_ATOM_OTERM *t : a->oterms()) {
            // The carry out of a LAB's last chain cell, into the LAB below, is the node "~COUT":
            // the anchor of the LAB's carry-chain slot.
            const std::string pin = carry_leaves_lab(t) ? std::string("COUT") : t->get_pin_name();
            TDB_NODE *n = nl.create_node(iname + "~" + pin, 0, TDB_STA_TYPE_OUTPUT_TERM, a, a->get_id(), nullptr, t);
            nl.add_node_to_cell(cell, n, 1);
        }
    }

    // Cell arcs and interconnect.
    // The leaf hop of each routed input term, handed to the hop manager as a whole at the end.
    std::unordered_map<const CDB_ATOM_ITERM *, TDB_RE_HOP_ID> iterm_hops;
    iterm_hops.reserve(iterm_nodes.size());
    // What the input terms of a block of atoms read (their driver, its node and their element
    // list) is looked up in parallel first; the edges and hops are then made in atom order.
    struct TERM_SOURCE
    {
        const CDB_ATOM_OTERM *src = nullptr;
        TDB_NODE *drv = nullptr;
        std::optional<CDB_RE_ROUTING::ELEMENT_LIST> list;
    };
    std::vector<TERM_SOURCE> sources;
    constexpr size_t atom_block = 1 << 14;
    size_t next_iterm = 0, block_first = 0;
    for (size_t ai = 0; ai < atoms.size(); ++ai) {
        if (ai % atom_block == 0) {
            block_first = next_iterm;
            size_t count = 0;
            for (size_t k = ai; k < std::min(atoms.size(), ai + atom_block); ++k)
                count += atoms[k]->iterms().size();
            sources.assign(count, TERM_SOURCE{});
            tbb::parallel_for(tbb::blocked_range<size_t>(0, count, 512), [&](const tbb::blocked_range<size_t> &r) {
                for (size_t k = r.begin(); k != r.end(); ++k) {
                    const CDB_ATOM_ITERM *t = iterm_nodes[block_first + k]->get_iterm();
                    TERM_SOURCE &ts = sources[k];
                    ts.src = t->get_source(CDB_TRAVERSE_HIER);
                    ts.drv = ts.src ? nl.get_tdb_node_from_oterm(ts.src) : nullptr;
                    if (ts.drv && m_routing)
                        ts.list = m_routing->get_iterm_elements(t);
                }
            });
        }
        CDB_ATOM_NODE *a = atoms[ai];
        TDB_NODE *const port = port_and_reg[ai].first, *const reg = port_and_reg[ai].second;
        TDB_NODE *const oreg = output_regs[ai];
        const auto dsp = dsp_chains.find(ai);
        for (CDB_ATOM_ITERM *t : a->iterms()) {
            const TERM_SOURCE &ts = sources[next_iterm - block_first];
            TDB_NODE *in = iterm_nodes[next_iterm++];
            // Interconnect from the driving output: to the input's LAB line, if it is on one (the
            // line's own register brings the route, every register on it a zero-delay arc from
            // the line), else to the input.
            const auto use = lab_lines.uses.find(t);
            TDB_NODE *line = use == lab_lines.uses.end() ? nullptr : lab_lines.lines[use->second.line].node;
            if (const CDB_ATOM_OTERM *src = ts.src)
                if (TDB_NODE *drv = ts.drv; drv && (!line || use->second.owner)) {
                    // A registered carry slot takes its carry out over the slot's own link, inside
                    // the LAB: a cell arc, with no route for the routing-element expansion to follow.
                    const bool slot_link = t->get_port_type() == DB_IPORT_D && is_carry_slot_register(a);
                    TDB_RE_HOP_ID hop = slot_link ? TDB_ILLEGAL_ID : route_hops(t, src, ts.list);
                    nl.create_edge_internal(drv, line ? line : in, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB, hop)->set_cell_arc(slot_link);
                    if (hop != TDB_ILLEGAL_ID) {
                        iterm_hops[t] = hop;
                        ++m_routed;
                    }
                }
            if (line)
                nl.create_edge_internal(line, in, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
            if (a->is_output() && port) {
                nl.create_edge_internal(in, port, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
            } else if (dsp != dsp_chains.end()) {
                // A clocked DSP block: its chain's arcs, below.
            } else if (reg) {
                int pt = t->get_port_type();
                uint32_t k = is_register_clock(pt)   ? TDB_EDGE_FANIN_TYPE_CLOCK
                             : is_async_control(t) ? TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB
                                                    : TDB_EDGE_FANIN_TYPE_SYNCH;
                // A RAM on two clocks: its read side and read clock go into its second register.
                const int rclk = read_side_clock[ai];
                const bool read_side = rclk != DB_INPUT_PORT_TYPE_MAX &&
                                       (k == TDB_EDGE_FANIN_TYPE_CLOCK ? pt == rclk
                                                                       : pt == DB_IPORT_RAM_READ_SIDE || pt == DB_IPORT_RAM_PORTB_WE);
                if (pt == DB_IPORT_RAM_READ_SIDE && ram_reads_asynchronously(a)) {
                    // The read address through the array to the outputs.
                    for (CDB_ATOM_OTERM *o : a->oterms())
                        nl.create_edge_internal(in, nl.get_tdb_node_from_oterm(o), TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
                } else if (!read_side) {
                    TDB_EDGE *e = nl.create_edge_internal(in, reg, k);
                    if (k == TDB_EDGE_FANIN_TYPE_CLOCK && t->is_inverted())
                        e->set_unateness(CDB_UNATENESS_NEGATIVE); // a falling-edge register
                } else if (k != TDB_EDGE_FANIN_TYPE_CLOCK) {
                    nl.create_edge_internal(in, oreg, k);
                }
                // The output register's clock: the clock input its outputs name.
                bool clocks_output = read_side && k == TDB_EDGE_FANIN_TYPE_CLOCK;
                if (oreg && k == TDB_EDGE_FANIN_TYPE_CLOCK)
                    for (CDB_ATOM_OTERM *o : a->oterms())
                        clocks_output = clocks_output || ram_output_register_clock(a, o->get_port_type()) == pt;
                if (clocks_output) {
                    TDB_EDGE *c = nl.create_edge_internal(in, oreg, k);
                    if (t->is_inverted())
                        c->set_unateness(CDB_UNATENESS_NEGATIVE);
                }
            } else if (a->is_ff()) {
                // A bypassed flip-flop passes its data input to its output (with the bypass
                // delay the annotation gives it).
                if (t->get_port_type() == DB_IPORT_D)
                    for (CDB_ATOM_OTERM *o : a->oterms())
                        nl.create_edge_internal(in, nl.get_tdb_node_from_oterm(o), TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
            } else {
                // A carry cell's output that nothing reads (the carry out of a chain's last bit,
                // the sum of a bit kept only for its carry) has no arcs into it: a cell none of
                // whose outputs is read leaves its carry in a dead end.
                const bool carry_cell = CUT_LCELL_UTIL::atom_is_lcell_in_carry_chain(a);
                for (CDB_ATOM_OTERM *o : a->oterms()) {
                    if (carry_cell && !o->has_fanout(CDB_TRAVERSE_HIER))
                        continue;
                    TDB_EDGE *e = nl.create_edge_internal(in, nl.get_tdb_node_from_oterm(o),
                                                          TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
                    if (a->is_lcell_comb())
                        e->set_unateness(CDB_UNATENESS_NON_UNATE);
                }
            }
        }
        if (a->is_input() && port)
            for (CDB_ATOM_OTERM *o : a->oterms())
                nl.create_edge_internal(port, nl.get_tdb_node_from_oterm(o), TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
        if (dsp != dsp_chains.end())
            pti_link_dsp_chain(nl, a, dsp->second);
        if (oreg) {
            // The input register's read of the array is data into the array; the array's word is
            // the output register's data.
            TDB_NODE *const array = ram_arrays[ai];
            nl.create_edge_internal(reg, array, TDB_EDGE_FANIN_TYPE_SYNCH);
            nl.create_edge_internal(array, oreg, TDB_EDGE_FANIN_TYPE_SYNCH);
        }
        if (reg)
            for (CDB_ATOM_OTERM *o : a->oterms()) {
                const bool registered = oreg && (read_side_clock[ai] != DB_INPUT_PORT_TYPE_MAX ||
                                                 ram_output_register_clock(a, o->get_port_type()) != DB_INPUT_PORT_TYPE_MAX);
                nl.create_edge_internal(registered ? oreg : reg, nl.get_tdb_node_from_oterm(o),
                                        TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
            }
    }
    // A global clock's branch to the spine tap of a region where none of its registers sits (the
    // router gives it one where its domain's data nets cross): a hop of its own below the device
    // clock line's, so that the clock tree knows the region.
    if (m_routing)
        for (size_t e = 0; e < m_routing->num_elements(); ++e) {
            const int element = static_cast<int>(e);
            if (m_routing->get_element_type(element) != DEV_ELEMENT_SPINE_TAP || hop_of_element[e] != TDB_ILLEGAL_ID)
                continue;
            const auto value = static_cast<uint32_t>(m_routing->get_element_value(element));
            const int parent = m_routing->get_parent_element(element);
            if (!(value & DEV_ROUTING_GID_BIT) || parent < 0 || hop_of_element[static_cast<size_t>(parent)] == TDB_ILLEGAL_ID)
                continue;
            hop_of_element[e] =
                nl.get_re_hop_manager().add_re_hop(hop_of_element[static_cast<size_t>(parent)], value, CDB_UNATENESS_POSITIVE);
        }
    nl.get_re_hop_manager().restore_iterm_map(std::move(iterm_hops));
    // A registered carry slot as the LAB has it: the slot's register captures the carry its
    // adder bit makes, so its data arcs run from that bit's inputs (data and carry in), beside
    // the carry out's one link into the register's data input.
    for (size_t ai = 0; ai < atoms.size(); ++ai) {
        const CDB_ATOM_NODE *a = atoms[ai];
        TDB_NODE *const reg = port_and_reg[ai].second;
        if (!reg || !is_carry_slot_register(a))
            continue;
        const CDB_ATOM_OTERM *cout = a->get_input_term_by_type(DB_IPORT_D)->get_source(CDB_TRAVERSE_HIER);
        for (const CDB_ATOM_ITERM *u : cout->get_atom()->iterms())
            if (u->get_source(CDB_TRAVERSE_HIER))
                if (TDB_NODE *from = nl.get_tdb_node_from_iterm(u))
                    nl.create_edge_internal(from, reg, TDB_EDGE_FANIN_TYPE_SYNCH);
    }
    // Delays follow from each edge's ends, so that later corners can be annotated alike.
    cut_cycles(nl);
    nl.set_retimer_mode(m_retimer_mode);
    nl.shrink_to_fit(); // the structure is whole: no spare room in its arrays
    TDB_MANAGER::get()->set_tdb_netlist(std::move(owned));
    annotate(*TDB_MANAGER::get()->get_tdb_netlist(), corner);
    return true;
}

void PTI_DELAY_ANNOTATOR::annotate(TDB_NETLIST &nl, const TDB_CORNER *corner)
{
    const TDB_TIMING_MODEL &tm = corner->get_timing_model();
    FDI_MODEL_ID id;
    id.speed_grade = tm.get_speed_grade();
    id.kind = tm.get_type() == TDB_TIMING_MODEL::FAST ? FDI_MODEL_FAST : FDI_MODEL_SLOW;
    id.conditions.voltage_mv = tm.get_voltage();
    id.conditions.temperature_c = tm.get_temperature();
    const DEV_DEVICE *dev = DMGR_UTILITY::get_current_device();
    // Unrouted connections of a design fitted with the LAB's Q-feedback path may be fed-back ones.
    const bool lab_qfbk = cfg_is_on("vexel_lab_qfbk", false);
    auto model = FDI_TIMING_MODEL::get_timing_model(dev ? dev->get_basic_info().get_device_enum()
                                                        : DEV_DEVICE_ENUM_FM_SYNTH,
                                                    id, false, false, false);
    if (!model)
        model = std::make_shared<FDI_TIMING_MODEL>(id);
    const bool unit = get_delay_profile() == PTI_DELAY_PROFILE::UNIT;
    const auto factor = fdi_corner_factor(id);
    const DYGR_ROUTE_INFO *route_info = dev && dev->get_die_info() ? dev->get_die_info()->get_route_info() : nullptr;

    // Edges of the clock network: everything upstream of a register's clock input up to the
    // clock's port. They get one delay for early and late, so that clock skew stays what the
    // network makes of it.
    std::vector<char> on_clock(nl.get_edge_count(), 0);
    {
        std::vector<int> queue;
        std::vector<char> seen(nl.get_node_count(), 0);
        for (int i = 0; i < nl.get_edge_count(); ++i)
            if (TDB_EDGE *e = nl.get_live_edge(i); e && e->get_fanin_type() == TDB_EDGE_FANIN_TYPE_CLOCK) {
                on_clock[i] = 1;
                if (!seen[e->get_src_id()])
                    seen[e->get_src_id()] = 1, queue.push_back(e->get_src_id());
            }
        for (size_t k = 0; k < queue.size(); ++k) {
            TDB_NODE *v = nl.get_node(queue[k]);
            if (v->is_keeper())
                continue;
            for (auto it = v->begin_fanin(); it != v->end_fanin(); ++it) {
                on_clock[it.id()] = 1;
                int src = it->get_src_id();
                if (src >= 0 && !seen[src])
                    seen[src] = 1, queue.push_back(src);
            }
        }
    }

    // Hop delays of this corner: the delay of each hop's routing element in whole picoseconds (so
    // that any split of a route into parts adds up to the delay of the whole), zero at a pin.
    TDB_RE_HOP_DELAYS &hd = nl.get_re_hop_delays(corner);
    const TDB_RE_HOP_MANAGER &hm = nl.get_re_hop_manager();
    auto whole_ps = [](float seconds) {
        if (seconds == FDI_CELL_DELAY::NO_VALUE)
            return seconds;
        return static_cast<float>(static_cast<double>(fdi_seconds_to_ps(seconds)) * 1e-12);
    };
    // The hops of clock-network routes (every hop above a clock-network edge) get one delay for
    // early and late as well, so that a clock edge given its delays from its hop again (a
    // register moved or restored on the clock) times as the network did.
    std::vector<char> clock_hop(hm.get_num_re_hops(), 0);
    for (int i = 0; i < nl.get_edge_count(); ++i)
        if (TDB_EDGE *e = on_clock[i] ? nl.get_live_edge(i) : nullptr; e && e->is_ic_edge())
            for (TDB_RE_HOP_ID h = nl.get_re_hop_for_ic_edge(e); h != TDB_ILLEGAL_ID && !clock_hop[h];
                 h = hm.get_parent(h))
                clock_hop[h] = 1;
    struct HOP_DELAYS
    {
        bool set = false;
        std::array<float, 4> d{};
    };
    in_blocks<HOP_DELAYS>(
        hm.get_num_re_hops(),
        [&](int h, HOP_DELAYS &out) {
            if (hm.get_gid(h) == DEV_ILLEGAL_GLOBAL_ID) {
                out = {true, {0.0f, 0.0f, 0.0f, 0.0f}};
                return;
            }
            const DYGR_ROUTE_ELEMENT *e = route_info ? route_info->get_route_element(hm.get_gid(h)) : nullptr;
            if (!e)
                return;
            FDI_CELL_DELAY d = model->get_wire_delay(e->get_element_enum());
            const float max_rise = whole_ps(d.get_value(0, 1)), max_fall = whole_ps(d.get_value(3, 1));
            if (clock_hop[h])
                out = {true, {max_rise, max_fall, max_rise, max_fall}};
            else
                out = {true, {max_rise, max_fall, whole_ps(d.get_value(0, 0)), whole_ps(d.get_value(3, 0))}};
        },
        [&](int h, const HOP_DELAYS &out) {
            if (out.set)
                hd.set_re_hop_delays(hm, h, out.d);
        });

    // Registers on routing elements, by their element's gid: a register atom placed there, or a
    // register the retiming engine made in a routing element of its timing netlist (named after
    // the element, "<atom>~<element>_dff", with a wire node on its data input and output).
    // The routing elements of the hops, each with its first hop, by gid: made only when the design
    // has registers on routing elements (most have none).
    std::vector<std::pair<DEV_GLOBAL_ID, TDB_RE_HOP_ID>> hop_of_gid;
    auto make_hop_of_gid = [&] {
        for (TDB_RE_HOP_ID h = 0; h < hm.get_num_re_hops(); ++h)
            if (const DEV_GLOBAL_ID g = hm.get_gid(h); g != DEV_ILLEGAL_GLOBAL_ID)
                hop_of_gid.emplace_back(g, h);
        tbb::parallel_sort(hop_of_gid.begin(), hop_of_gid.end());
        hop_of_gid.erase(std::unique(hop_of_gid.begin(), hop_of_gid.end(),
                                     [](const auto &a, const auto &b) { return a.first == b.first; }),
                         hop_of_gid.end());
    };
    bool hops_on_elements = false;
    for (TDB_RE_HOP_ID h = 0; h < hm.get_num_re_hops() && !hops_on_elements; ++h)
        hops_on_elements = hm.get_gid(h) != DEV_ILLEGAL_GLOBAL_ID;
    auto first_hop_of = [&](DEV_GLOBAL_ID g) {
        auto it = std::lower_bound(hop_of_gid.begin(), hop_of_gid.end(), std::make_pair(g, INT_MIN));
        return it != hop_of_gid.end() && it->first == g ? it->second : TDB_ILLEGAL_ID;
    };
    // The element names of the slot-register names ("<element>_dff") by their hash, sorted, made
    // when a register name asks: the names of every element in use are not held, and a
    // design without registers of the engine's never makes them.
    const DYGR_DIE_INFO *die = dev ? dev->get_die_info() : nullptr;
    std::vector<std::pair<size_t, DEV_GLOBAL_ID>> slot_name_hashes;
    auto make_slot_name_index = [&] {
        slot_name_hashes.reserve(hop_of_gid.size());
        for (const auto &gh : hop_of_gid)
            slot_name_hashes.emplace_back(std::hash<std::string>{}(die->get_gid_name(gh.first)), gh.first);
        std::sort(slot_name_hashes.begin(), slot_name_hashes.end());
    };
    auto gid_of_slot_name = [&](std::string_view name) {
        constexpr std::string_view suffix = "_dff";
        if (name.size() <= suffix.size() || !name.ends_with(suffix))
            return DEV_ILLEGAL_GLOBAL_ID;
        name.remove_suffix(suffix.size());
        const size_t hash = std::hash<std::string_view>{}(name);
        for (auto it = std::lower_bound(slot_name_hashes.begin(), slot_name_hashes.end(), std::make_pair(hash, DEV_GLOBAL_ID(0)));
             it != slot_name_hashes.end() && it->first == hash; ++it)
            if (die->get_gid_name(it->second) == name)
                return it->second;
        return DEV_ILLEGAL_GLOBAL_ID;
    };
    // The slot gid of every register node, found in parallel before the edges ask for them (a
    // node name is made once per register, and only when the design has routing elements in use).
    const int num_nodes = nl.get_node_count();
    std::vector<DEV_GLOBAL_ID> slot_of_node(num_nodes, DEV_ILLEGAL_GLOBAL_ID);
    {
        auto slot_name = [&](const TDB_NODE *n, std::string &name) {
            n->get_string_name(&nl, name);
            const size_t cut = name.rfind('~');
            return cut == std::string::npos ? std::string_view() : std::string_view(name).substr(cut + 1);
        };
        // First the registers that stand on an element by their atom, and whether any name asks
        // for the element names.
        std::atomic<bool> named{false};
        const bool by_name = hops_on_elements && die;
        tbb::parallel_for(tbb::blocked_range<int>(0, num_nodes, 4096), [&](const tbb::blocked_range<int> &r) {
            std::string name;
            for (int i = r.begin(); i != r.end(); ++i) {
                const TDB_NODE *n = nl.get_live_node(i);
                if (!n || !n->is_reg())
                    continue;
                if (const CDB_ATOM_NODE *a = n->get_atom(); pti_is_routing_register(a) || is_carry_slot_register(a))
                    slot_of_node[i] = static_cast<DEV_GLOBAL_ID>(a->get_location_index());
                else if (by_name && !named.load(std::memory_order_relaxed)) {
                    const std::string_view tail = slot_name(n, name);
                    if (tail.size() > 4 && tail.ends_with("_dff"))
                        named.store(true, std::memory_order_relaxed);
                }
            }
        });
        if (named) {
            make_hop_of_gid();
            make_slot_name_index();
            tbb::parallel_for(tbb::blocked_range<int>(0, num_nodes, 4096), [&](const tbb::blocked_range<int> &r) {
                std::string name;
                for (int i = r.begin(); i != r.end(); ++i) {
                    const TDB_NODE *n = nl.get_live_node(i);
                    if (n && n->is_reg() && !pti_is_routing_register(n->get_atom()))
                        slot_of_node[i] = gid_of_slot_name(slot_name(n, name));
                }
            });
        }
    }
    if (hop_of_gid.empty() && std::any_of(slot_of_node.begin(), slot_of_node.end(),
                                          [](DEV_GLOBAL_ID g) { return g != DEV_ILLEGAL_GLOBAL_ID; }))
        make_hop_of_gid();
    auto slot_gid = [&](const TDB_NODE *n) -> DEV_GLOBAL_ID {
        return n->is_reg() && n->get_id() >= 0 && n->get_id() < num_nodes ? slot_of_node[n->get_id()]
                                                                           : DEV_ILLEGAL_GLOBAL_ID;
    };
    // The slot register a node stands for on a route: the register itself, the wire node on its
    // data input (the node's one fan-out) or the one on its output (the node's one fan-in).
    auto route_slot_gid = [&](const TDB_NODE *n, bool as_sink) -> DEV_GLOBAL_ID {
        if (const CDB_ATOM_NODE *a = n->get_atom(); pti_is_routing_register(a) && (n->get_iterm() || n->get_oterm()))
            return static_cast<DEV_GLOBAL_ID>(a->get_location_index()); // a term of a register atom there
        if (n->is_reg())
            return slot_gid(n);
        if (as_sink ? n->fanout_edges_size() != 1 : n->fanin_edges_size() != 1)
            return DEV_ILLEGAL_GLOBAL_ID;
        const TDB_EDGE *e = as_sink ? *n->begin_fanout() : *n->begin_fanin();
        const TDB_NODE *r = as_sink ? e->get_dst_node() : e->get_src_node();
        if (!r || !r->is_reg() || (as_sink && e->get_fanin_type() != TDB_EDGE_FANIN_TYPE_SYNCH))
            return DEV_ILLEGAL_GLOBAL_ID;
        return slot_gid(r);
    };
    // The routing-element nodes of an expanded netlist (combinational nodes without a term of
    // their own, registered under their element's gid): each stands at its element's position on
    // the route, as a register there would (at the root for the first element below it), so that
    // the edges of a route's chain of such nodes add up to the route's delay in every corner.
    std::vector<TDB_RE_HOP_ID> re_node_position(num_nodes, TDB_ILLEGAL_ID);
    {
        std::vector<std::pair<int, DEV_GLOBAL_ID>> re_nodes;
        for (int i = 0; i < num_nodes; ++i)
            if (const TDB_NODE *n = nl.get_live_node(i); n && !n->is_keeper() && !n->is_pin() && !n->get_iterm() &&
                                                         !n->get_oterm())
                if (const DEV_GLOBAL_ID g = nl.get_re_gid_for_node(n); g != DEV_ILLEGAL_GLOBAL_ID)
                    re_nodes.emplace_back(i, g);
        if (!re_nodes.empty() && hop_of_gid.empty())
            make_hop_of_gid();
        for (const auto &[i, g] : re_nodes)
            if (const TDB_RE_HOP_ID h = first_hop_of(g); h != TDB_ILLEGAL_ID)
                re_node_position[i] = register_position(hm, h, g);
    }
    auto re_position = [&](const TDB_NODE *n) {
        return n->get_id() >= 0 && n->get_id() < num_nodes ? re_node_position[n->get_id()] : TDB_ILLEGAL_ID;
    };
    // A register on a routing element times as the element's slot register: its clock-to-output
    // delay (with what the wire it drives adds over a plain wire of that element) on its output
    // edge, its setup time (maximum) and negated hold time (minimum) on its data-input edge, as
    // the retiming engine writes them for the registers it puts on routing elements.
    // {max rise, min rise, max fall, min fall}; false for a register of no slot class.
    auto slot_register = [&](const TDB_NODE *n, bool tco, int32_t out[4]) {
        const DEV_GLOBAL_ID gid = n ? slot_gid(n) : DEV_ILLEGAL_GLOBAL_ID;
        if (gid == DEV_ILLEGAL_GLOBAL_ID || !route_info)
            return false;
        // A place gid here is a LAB's carry slot (the only site a slot register takes outside
        // the routing); its register drives no routing wire of its own.
        const bool carry_slot = !dev_is_routing_gid(gid);
        const DYGR_ROUTE_ELEMENT *re = carry_slot ? nullptr : route_info->get_route_element(gid);
        const int kind = carry_slot ? FDI_CELL_CARRY_HIPI_TCO : re ? fdi_slot_register_tco_kind(re->get_element_enum()) : 0;
        if (kind == 0)
            return false;
        const FDI_CELL_DELAY base = model->get_cell_delay(tco ? kind : kind + 1);
        const FDI_CELL_DELAY wire = carry_slot ? FDI_CELL_DELAY() : model->get_cell_delay(kind + 2);
        const FDI_CELL_DELAY plain = carry_slot ? FDI_CELL_DELAY() : model->get_wire_delay(re->get_element_enum());
        const int edge[4] = {0, 0, 3, 3}, point[4] = {1, 0, 1, 0};
        for (int k = 0; k < 4; ++k) {
            const float b = base.get_value(edge[k], point[k]);
            if (!tco || b == FDI_CELL_DELAY::NO_VALUE) {
                out[k] = fdi_seconds_to_ps(b);
                continue;
            }
            const float w = wire.get_value(edge[k], point[k]), n = plain.get_value(edge[k], point[k]);
            int32_t extra = w == FDI_CELL_DELAY::NO_VALUE || n == FDI_CELL_DELAY::NO_VALUE ? 0 : fdi_seconds_to_ps(w - n);
            extra = point[k] == 1 ? std::max(extra, 0) : std::min(extra, 0);
            out[k] = fdi_seconds_to_ps(b + static_cast<float>(static_cast<double>(extra) * 1e-12));
        }
        return true;
    };
    // {max rise, min rise, max fall, min fall} of a cell kind; on the clock network early = late.
    auto cell = [&](int kind, bool clock, int32_t out[4]) {
        out[0] = model->cell_delay_ps(kind, true, false);
        out[2] = model->cell_delay_ps(kind, true, true);
        out[1] = clock ? out[0] : model->cell_delay_ps(kind, false, false);
        out[3] = clock ? out[2] : model->cell_delay_ps(kind, false, true);
    };
    // Edge delays: computed in parallel a block of edges at a time (they only read the netlist,
    // the hops and the models), written in edge order.
    struct EDGE_DELAYS
    {
        bool live = false;
        int32_t v[4] = {0, 0, 0, 0};
    };
    in_blocks<EDGE_DELAYS>(
        nl.get_edge_count(),
        [&](int i, EDGE_DELAYS &out) {
            const TDB_EDGE *e = nl.get_live_edge(i);
            if (!e)
                return;
            out.live = true;
            int32_t *v = out.v;
            const TDB_NODE *s = e->get_src_node(), *d = e->get_dst_node();
            const CDB_ATOM_NODE *sa = s->get_atom();
            const TDB_RE_HOP_ID src_position = re_position(s), dst_position = re_position(d);
            if (s->get_oterm() && s->get_oterm()->get_port_type() == DB_OPORT_CARRY_OUT && d->get_iterm() &&
                is_carry_slot_register(d->get_atom())) {
                // The carry out's link into the register of the LAB's carry slot.
                cell(FDI_CELL_CARRY_LINK, false, v);
            } else if (d->get_iterm() && d->get_iterm()->get_port_type() == DB_IPORT_CARRY_IN &&
                       is_carry_slot_register(sa)) {
                // The carry slot's register into the carry in of the chain's next bit, in the LAB
                // below: the chain's link across LABs.
                cell(FDI_CELL_CARRY_LAB_LINK, false, v);
            } else if (e->is_ic_edge() && is_carry_link(s->get_oterm(), d->get_iterm())) {
                // The chain's dedicated link: no routing, a short delay of its own.
                cell(crosses_labs(sa, d->get_atom()) ? FDI_CELL_CARRY_LAB_LINK : FDI_CELL_CARRY_LINK, false, v);
            } else if (lab_qfbk && e->is_ic_edge() && nl.get_re_hop_for_ic_edge(e) == TDB_ILLEGAL_ID &&
                       pti_is_qfbk_link(s->get_oterm(), d->get_iterm(), m_routing)) {
                // The LAB's Q-feedback path: no routing, a short delay of its own.
                cell(FDI_CELL_QFBK_LINK, false, v);
            } else if (e->is_ic_edge()) {
                TDB_RE_HOP_ID hop = nl.get_re_hop_for_ic_edge(e);
                // A connection into a register the engine made on a routing element has no hop of
                // its own: it runs down to the register's element.
                const DEV_GLOBAL_ID sink_slot = route_slot_gid(d, true);
                if (hop == TDB_ILLEGAL_ID && sink_slot != DEV_ILLEGAL_GLOBAL_ID)
                    hop = first_hop_of(sink_slot);
                // A link of a chain of routing-element nodes (the net's edge was replaced by the
                // chain): down to the node's element, or to the sink term's leaf hop.
                if (hop == TDB_ILLEGAL_ID && dst_position != TDB_ILLEGAL_ID)
                    hop = dst_position;
                if (hop == TDB_ILLEGAL_ID && src_position != TDB_ILLEGAL_ID && d->get_iterm())
                    hop = hm.get_re_hop_for_iterm(d->get_iterm());
                if (hop == TDB_ILLEGAL_ID && src_position != TDB_ILLEGAL_ID && is_lab_line_node(d))
                    if (const CDB_ATOM_ITERM *t = lab_line_term(d))
                        hop = hm.get_re_hop_for_iterm(t); // down to the pin of the line's register
                if (hop == TDB_ILLEGAL_ID && src_position != TDB_ILLEGAL_ID)
                    hop = src_position; // a chain link that ends nowhere on the route adds nothing
                if (hop != TDB_ILLEGAL_ID) {
                    // The connection's own part of the route: from the driver (or the position of
                    // the routing register that drives it) down to the sink (or the position of the
                    // routing register it feeds).
                    const CDB_ATOM_NODE *da = d->get_atom();
                    const bool into_register_data =
                        pti_is_routing_register(da) ? d->get_iterm() && d->get_iterm()->get_port_type() == DB_IPORT_D
                                                    : sink_slot != DEV_ILLEGAL_GLOBAL_ID;
                    const TDB_RE_HOP_ID upper = dst_position != TDB_ILLEGAL_ID ? dst_position
                                                : into_register_data ? register_position(hm, hop, sink_slot)
                                                                     : hop;
                    const DEV_GLOBAL_ID source_slot = route_slot_gid(s, false);
                    const TDB_RE_HOP_ID base =
                        src_position != TDB_ILLEGAL_ID     ? src_position
                        : source_slot != DEV_ILLEGAL_GLOBAL_ID ? register_position(hm, hop, source_slot)
                                                              : TDB_ILLEGAL_ID;
                    auto sum = upper == TDB_ILLEGAL_ID ? std::array<float, 4>{0.f, 0.f, 0.f, 0.f}
                                                       : hd.get_partial_sum(hm, upper); // max rise, max fall, min rise, min fall
                    const auto from = base == TDB_ILLEGAL_ID ? std::array<float, 4>{0.f, 0.f, 0.f, 0.f}
                                                             : hd.get_partial_sum(hm, base);
                    auto part = [&](int k) {
                        const int32_t to_ps = fdi_seconds_to_ps(sum[k]), from_ps = fdi_seconds_to_ps(from[k]);
                        return to_ps == TDB_ILLEGAL_DELAY || from_ps == TDB_ILLEGAL_DELAY ? to_ps : to_ps - from_ps;
                    };
                    v[0] = part(0);
                    v[2] = part(1);
                    v[1] = on_clock[i] ? v[0] : part(2);
                    v[3] = on_clock[i] ? v[2] : part(3);
                } else if (!unit) {
                    int base = PTI_WIRE_DELAY_PS + PTI_WIRE_FANOUT_DELAY_PS * static_cast<int>(s->fanout_edges_size() - 1);
                    v[0] = v[2] = static_cast<int32_t>(std::lround(base * factor[0]));
                    v[1] = v[3] = on_clock[i] ? v[0] : static_cast<int32_t>(std::lround(base * factor[1]));
                }
            } else if (sa && sa->is_mac() && d->get_atom() == sa && e->get_fanin_type() != TDB_EDGE_FANIN_TYPE_CLOCK &&
                       ((s->get_flags() | d->get_flags()) & TDB_NODE_FLAG_BURIED)) {
                // Inside a clocked DSP block: the multiplier's parts between the chain's nodes.
                pti_dsp_arc_delay(*model, pti_dsp_position(s), pti_dsp_position(d), v);
            } else if (s->is_reg() && !d->is_reg() && sa && d->get_atom() == sa && (sa->is_ram() || sa->is_lutram()) &&
                       (d->get_flags() & TDB_NODE_FLAG_BURIED)) {
                // A RAM's read: from its input register through the array (into its output
                // register, which takes the word at no further cost).
                cell(FDI_CELL_RAM_TCO, false, v);
            } else if (!s->is_reg() && d->is_reg() && sa && d->get_atom() == sa && (sa->is_ram() || sa->is_lutram()) &&
                       (s->get_flags() & TDB_NODE_FLAG_BURIED)) {
                // The array's word into the output (or read) register: no delay of its own.
            } else if (sa && sa->is_lcell_comb() && s->get_iterm() && is_carry_slot_register(d->get_atom()) &&
                       (d->is_reg() || (d->get_iterm() && d->get_iterm()->get_port_type() == DB_IPORT_D))) {
                // An input of the adder bit into the register of its carry slot: the bit's arc to
                // its carry out, the link into the slot, and (into the register itself) the slot
                // register's setup and hold; the engine's reshaping of a registered carry slot
                // moves these arcs onto the register's data input without the slot's part.
                const CDB_ATOM_OTERM *cout = sa->get_output_term_by_type(DB_OPORT_CARRY_OUT);
                int32_t arc[4], link[4], setup[4] = {0, 0, 0, 0};
                cell(carry_arc_kind(s->get_iterm(), cout), false, arc);
                cell(FDI_CELL_CARRY_LINK, false, link);
                if (d->is_reg() && !slot_register(d, false, setup))
                    std::fill(setup, setup + 4, 0);
                for (int k = 0; k < 4; ++k)
                    v[k] = arc[k] + link[k] + setup[k];
            } else if (d->is_reg()) {
                // The register's own timing is in its micro delays (a slot register's on this edge).
                if (e->get_fanin_type() == TDB_EDGE_FANIN_TYPE_SYNCH)
                    slot_register(d, false, v);
            } else if (s->is_reg() && slot_register(s, true, v)) {
            } else if (!s->is_reg() && sa && sa->is_ff() && !sa->is_ff_enabled()) {
                // A bypassed flip-flop: its data input to its output (or to the wire node that
                // stands for it in the engine's netlist) passes the register's earliest clock to
                // output plus the bypass correction as its latest delay, and its latest clock to
                // output plus the correction as its earliest; what follows that wire node is free.
                if (s->get_iterm()) {
                    int32_t tco[4], tdq[4];
                    cell(FDI_CELL_FF_TCO, false, tco);
                    cell(FDI_CELL_FF_TDQ_DELTA, false, tdq);
                    v[0] = tco[1] + tdq[0];
                    v[1] = tco[0] + tdq[1];
                    v[2] = tco[3] + tdq[2];
                    v[3] = tco[2] + tdq[3];
                }
            } else if (s->is_reg()) {
                // A RAM's outputs leave its array after the clock, or its output register.
                const bool output_register = sa && (sa->is_ram() || sa->is_lutram()) && s->get_name() == k_ram_output_register;
                cell(output_register                                 ? FDI_CELL_FF_TCO
                     : sa && (sa->is_ram() || sa->is_lutram()) ? FDI_CELL_RAM_TCO
                     : sa && sa->is_mac()                  ? FDI_CELL_DSP_COMB
                                                           : FDI_CELL_FF_TCO,
                     false, v);
            } else if (is_lab_line_node(s)) {
                // A LAB line into a register's pin: its route's delay is on the edge into it.
            } else if (s->is_pin()) {
                cell(on_clock[i] ? FDI_CELL_CLOCK_PAD : FDI_CELL_IO_INPUT, on_clock[i] != 0, v);
            } else if (d->is_pin()) {
                cell(FDI_CELL_IO_OUTPUT, false, v);
            } else if (sa && sa->is_lcell_comb() && s->get_iterm() && d->get_oterm() &&
                       (s->get_iterm()->get_port_type() == DB_IPORT_CARRY_IN ||
                        d->get_oterm()->get_port_type() == DB_OPORT_CARRY_OUT)) {
                cell(carry_arc_kind(s->get_iterm(), d->get_oterm()), false, v);
            } else {
                // (A LUTRAM's asynchronous read passes its LAB's LUTs.)
                cell(sa && (sa->is_lcell_comb() || sa->is_lutram()) ? FDI_CELL_LUT : FDI_CELL_DSP_COMB, false, v);
            }
        },
        [&](int i, const EDGE_DELAYS &out) {
            if (out.live)
                nl.get_edge(i)->set_4_delays(out.v[0], out.v[1], out.v[2], out.v[3], corner);
        });
    for (int i = 0; i < nl.get_node_count(); ++i) {
        TDB_NODE *n = nl.get_live_node(i);
        if (!n || !n->is_reg())
            continue;
        const CDB_ATOM_NODE *a = n->get_atom();
        if (int32_t slot[4]; slot_register(n, false, slot)) {
            for (const TDB_REGISTER_MICRO_DELAY w : {TDB_MICRO_TSU, TDB_MICRO_TH, TDB_MICRO_TCO})
                n->set_micro_delay(w, 0, corner);
            continue;
        }
        int kind = a && (a->is_ram() || a->is_lutram()) ? FDI_CELL_RAM_TSU : FDI_CELL_FF_TSU_DATAIN;
        // A setup kind holds the setup time as its maximum and the negated hold time as its minimum.
        int32_t tsu = model->cell_delay_ps(kind, true), th = -model->cell_delay_ps(kind, false);
        n->set_micro_delay(TDB_MICRO_TSU, tsu == TDB_ILLEGAL_DELAY ? 0 : tsu, corner);
        n->set_micro_delay(TDB_MICRO_TH, th == -TDB_ILLEGAL_DELAY ? 0 : th, corner);
        n->set_micro_delay(TDB_MICRO_TCO, 0, corner);
    }
}

void PTI_DELAY_ANNOTATOR::cut_cycles(TDB_NETLIST &nl)
{
    // Depth-first over the edges between non-keeper nodes, in id order; an edge that closes a
    // cycle (leads back to a node on the walk) is cut.
    const int n = nl.get_node_count();
    std::vector<char> state(n, 0);
    std::string s, d;
    for (int root = 0; root < n; ++root) {
        TDB_NODE *rn = nl.get_live_node(root);
        if (!rn || state[root] || rn->is_keeper())
            continue;
        std::vector<std::pair<int, TDB_EDGE_ID_TYPE>> stack{{root, rn->first_fanout_id()}};
        state[root] = 1;
        while (!stack.empty()) {
            auto &[v, eid] = stack.back();
            if (eid == TDB_ILLEGAL_ID) {
                state[v] = 2;
                stack.pop_back();
                continue;
            }
            TDB_EDGE *e = nl.get_edge(eid);
            eid = e->get_next_fanout_id();
            TDB_NODE *w = e->get_dst_node();
            if (!w || w->is_keeper() || e->is_cut())
                continue;
            if (state[w->get_id()] == 1) {
                e->set_cut(true);
                e->get_src_node()->get_string_name(&nl, s);
                w->get_string_name(&nl, d);
                m_cut.push_back(s + " -> " + d);
            } else if (state[w->get_id()] == 0) {
                state[w->get_id()] = 1;
                stack.emplace_back(w->get_id(), w->first_fanout_id());
            }
        }
    }
}
