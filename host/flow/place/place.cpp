// Placer of the synthetic devices (see place.h).
#include "host/flow/place/place.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <map>
#include <numeric>
#include <set>
#include <tuple>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_for.h>

#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/flow/place/place_criticality.h"
#include "host/flow/place/place_global.h"
#include "host/support/gen/gen_progress.h"
#include "host/support/msg/msg_debug.h"
#include "host/support/msg/msg_internal_error.h"
#include "host/support/put/put_processor_manager.h"

namespace {

constexpr int MAX_COST_NET_PINS = 64; // larger nets do not steer the placement
// The improving pass takes the logic modules in up to MAX_SEGMENTS segments of netlist order of at
// least MIN_SEGMENT_UNITS modules each (see improve_units).
constexpr size_t MIN_SEGMENT_UNITS = 1024;
constexpr size_t MAX_SEGMENTS = 64;
constexpr size_t MAX_CHUNK_UNITS = 32; // modules a segment evaluates at most in a batch
// A placement of at least this many logic modules shows its progress from the start (see
// gen_progress.h); a smaller one only once it has run a while.
constexpr size_t PROGRESS_LARGE_UNITS = 3000;

// Point d of the Hilbert curve over a side x side square (side a power of two).
void hilbert_point(int side, long long d, int &x, int &y)
{
    x = y = 0;
    for (long long s = 1, t = d; s < side; s *= 2, t /= 4) {
        int rx = static_cast<int>(1 & (t / 2));
        int ry = static_cast<int>(1 & (t ^ rx));
        if (ry == 0) {
            if (rx == 1) {
                x = static_cast<int>(s - 1 - x);
                y = static_cast<int>(s - 1 - y);
            }
            std::swap(x, y);
        }
        x += static_cast<int>(s * rx);
        y += static_cast<int>(s * ry);
    }
}

struct UNIT {
    int lut = -1;
    std::array<int, 2> ff{-1, -1};
    std::array<int, 2> clock{-1, -1}; // clock net of each flip-flop (-1: none)
    // The control signal of each flip-flop on each kind of LAB line, at kind * 2 + flip-flop
    // (FIT_NETLIST::control_signal; -1: none).
    std::array<int, 2 * FIT_LINE_KINDS> ctrl{-1, -1, -1, -1, -1, -1};
    bool has_ctrl = false;
    int lab = -1;
    int slot = -1;
    // Flip-flops of the unit on a control signal of a kind.
    int ctrl_count(int kind, int signal) const { return (ctrl[kind * 2] == signal) + (ctrl[kind * 2 + 1] == signal); }
};

// A control signal in use in a LAB: its kind of line, the signal and the flip-flops it reaches.
struct LAB_CTRL {
    int kind = 0, signal = -1, ffs = 0;
};
// Control signals a LAB holds at most: one per line of every kind.
constexpr int MAX_LAB_CTRLS = DEV_LAB_NUM_CEN + DEV_LAB_NUM_SCLR + DEV_LAB_NUM_ACLR;

struct LAB {
    int x = 0, y = 0;
    std::array<int, DEV_ALMS_PER_LAB> units;
    std::array<int, DEV_LAB_NUM_CLOCKS> clock{-1, -1};
    std::array<int, DEV_LAB_NUM_CLOCKS> clock_uses{0, 0};
    std::array<LAB_CTRL, MAX_LAB_CTRLS> ctrls{};
    int num_ctrls = 0;
    int free = DEV_ALMS_PER_LAB;
    LAB() { units.fill(-1); }
};

class PLACER
{
public:
    PLACER(const FIT_NETLIST &nl, const DEV_DEVICE &dev, FIT_PLACEMENT &out)
        : m_nl(nl), m_dev(dev), m_place(dev.get_die_info()->get_place_info()), m_out(out)
    {
    }

    bool run(const FIT_PLACE_OPTIONS &options, std::string &error);

private:
    int ff_clock(int ff) const { return ff < 0 ? -1 : m_nl.cells()[ff].input_nets[FIT_FF_CLOCK_INPUT]; }
    void build_units();
    void build_net_lists();
    bool lab_accepts(const LAB &lab, int unit, int ignore_unit) const;
    bool lab_lines_accept(const LAB &lab, int unit, int ignore_unit) const;
    void lab_add(int lab_id, int slot, int unit);
    void lab_remove(int unit);
    void set_unit_position(int unit);
    void set_xy(int cell, int x, int y) { m_xy[static_cast<size_t>(cell)] = {static_cast<int16_t>(x), static_cast<int16_t>(y)}; }
    // Cached bounding box of a net with the number of pins on each of its edges.
    struct NET_BOX {
        int16_t x0 = 1, x1 = 0, y0 = 1, y1 = 0;
        uint16_t nx0 = 0, nx1 = 0, ny0 = 0, ny1 = 0;
        long long length() const { return x0 > x1 ? 0 : (x1 - x0) + (y1 - y0); }
    };
    // Cells of a trial move with the block each goes to.
    struct MOVE {
        int count = 0;
        std::array<int, 6> cell{};
        std::array<int, 6> x{}, y{};
        void add(int c, int cx, int cy)
        {
            cell[count] = c;
            x[count] = cx;
            y[count] = cy;
            ++count;
        }
    };
    struct MOVED_PIN {
        int net, i, k; // net, index of the cell in the move, pins of the cell on the net
    };
    // Scratch of the evaluation of moves, one per thread.
    struct WORKSPACE {
        std::vector<uint32_t> net_mark; // by net: the stamp of the last walk over nets that counted it
        uint32_t stamp = 0;
        std::vector<MOVED_PIN> pins;
        std::vector<int> nets;
        uint32_t next_stamp(size_t nets)
        {
            if (net_mark.size() != nets || ++stamp == 0) {
                net_mark.assign(nets, 0);
                stamp = 1;
            }
            return stamp;
        }
    };
    // The best move of a logic module (lab < 0: none) with the LABs its evaluation read: the
    // module's own and the candidates (rings around the centre until five are found: at most
    // 4 + 24). The nets it read are those of the module's cells and of the candidates' modules.
    static constexpr int MAX_CANDIDATES = 32;
    struct PROPOSAL {
        int lab = -1, slot = -1;
        int home = -1;
        int num_cands = 0;
        std::array<int, MAX_CANDIDATES> cands{};
    };
    struct XY {
        int16_t x = -1, y = -1;
    };
    int unit_cells(int unit, std::array<int, 3> &cells) const;
    int net_weight(int net) const { return m_weight.empty() ? 8 : m_weight[static_cast<size_t>(net)]; }
    void compute_box(int net, const MOVE *move, NET_BOX &box) const;
    long long move_delta(const MOVE &move, WORKSPACE &ws) const;
    // f(net) once for each net on the cells' pins that steers the placement.
    template <class F>
    void for_cell_nets(const int *cells, int count, WORKSPACE &ws, F &&f) const
    {
        const uint32_t stamp = ws.next_stamp(m_nl.nets().size());
        for (int i = 0; i < count; ++i)
            for (uint32_t e = m_cell_net_start[cells[i]]; e < m_cell_net_start[cells[i] + 1]; ++e) {
                const int n = m_cell_nets[e].first;
                if (ws.net_mark[n] != stamp) {
                    ws.net_mark[n] = stamp;
                    f(n);
                }
            }
    }
    void refresh_boxes(const int *cells, int count);
    void refresh_all_boxes();
    bool centroid(const int *cells, int count, WORKSPACE &ws, int &cx, int &cy) const;
    void evaluate(int unit, WORKSPACE &ws, PROPOSAL &p) const;
    void commit(int unit, const PROPOSAL &p);
    bool is_stale(int unit, const PROPOSAL &p) const;
    // progress: the placement's, at progress_base when the pass starts.
    void improve_units(GEN_PROGRESS &progress, long long progress_base);
    void global_place(int lab_fill, std::vector<int> &lab_order, std::vector<size_t> &unit_start) const;
    // Puts each PLL on an I/O block of its own and takes the block's pads out of the pads' sites.
    bool place_plls(std::vector<DEV_GLOBAL_ID> &pads, std::string &error);
    bool place_site_cells(FIT_CELL_KIND kind, const std::vector<DEV_GLOBAL_ID> &sites, bool initial,
                          std::string &error);
    bool place_carry_chains(std::string &error);

    const FIT_NETLIST &m_nl;
    const DEV_DEVICE &m_dev;
    const DYGR_PLACE_INFO *m_place;
    FIT_PLACEMENT &m_out;
    std::vector<UNIT> m_units;
    std::vector<LAB> m_labs;
    std::vector<int> m_lab_at; // block index -> lab id or -1
    std::vector<int> m_cell_unit;
    // Cells fixed on carry chains (the chains' cells and the flip-flops their sums feed in the same
    // logic module), and the clock mux of each such flip-flop.
    std::vector<char> m_chain_cell;
    std::vector<int> m_chain_clock_mux;
    int m_chain_labs = 0;
    std::vector<XY> m_xy; // by cell: its block (x -1: not placed), what the cost functions read
    std::vector<NET_BOX> m_box; // by net (nets that steer the placement)
    std::vector<int> m_weight; // by net: its wire-length weight (empty: 8 for every net)
    // Per cell its nets that steer the placement with the cell's pins on each (CSR).
    std::vector<uint32_t> m_cell_net_start;
    std::vector<std::pair<int, int>> m_cell_nets;
    // Per net that steers the placement the cells of its pins, the driver first (CSR; other nets
    // have none).
    std::vector<uint32_t> m_net_pin_start;
    std::vector<int> m_net_pins;
    WORKSPACE m_ws; // the committing thread's
    tbb::enumerable_thread_specific<WORKSPACE> m_thread_ws;
    // Stamps of the batch in which a committed move changed a LAB or the nets of a logic module
    // (see improve_units).
    std::vector<uint32_t> m_lab_changed, m_unit_changed;
    uint32_t m_batch = 0;
    const FIT_CRITICALITY *m_criticality = nullptr;
    int m_fill_cap = DEV_ALMS_PER_LAB; // logic modules a move may bring a LAB up to
    int m_lab_clocks = DEV_LAB_NUM_CLOCKS; // clocks a LAB may take
    int m_family = DEV_FAMILY_FM;
    bool m_alternate_ff = true; // FIT_PLACE_OPTIONS::alternate_register_positions
    bool m_pair_fed_registers = false; // FIT_PLACE_OPTIONS::pair_fed_registers
    bool m_global = false; // the start from a global placement (FIT_PLACE_OPTIONS::global_placement_units)
};

int PLACER::unit_cells(int unit, std::array<int, 3> &cells) const
{
    const UNIT &u = m_units[unit];
    int n = 0;
    for (int c : {u.lut, u.ff[0], u.ff[1]})
        if (c >= 0)
            cells[n++] = c;
    return n;
}

void PLACER::build_units()
{
    const auto &cells = m_nl.cells();
    m_cell_unit.assign(cells.size(), -1);
    for (size_t c = 0; c < cells.size(); ++c)
        if (cells[c].kind == FIT_LUT && !m_chain_cell[c]) {
            m_cell_unit[c] = static_cast<int>(m_units.size());
            UNIT u;
            u.lut = static_cast<int>(c);
            m_units.push_back(u);
        }
    // Flip-flops join the logic module of the LUT that drives their data input.
    std::vector<int> lone;
    for (size_t c = 0; c < cells.size(); ++c) {
        if (cells[c].kind != FIT_FF || m_chain_cell[c])
            continue;
        int d = cells[c].input_nets[FIT_FF_DATA_INPUT];
        int drv = d >= 0 ? m_nl.nets()[d].driver_cell : -1;
        if (drv >= 0 && cells[drv].kind == FIT_LUT && m_cell_unit[drv] >= 0) {
            UNIT &u = m_units[m_cell_unit[drv]];
            for (int &slot : u.ff)
                if (slot < 0) {
                    slot = static_cast<int>(c);
                    m_cell_unit[c] = m_cell_unit[drv];
                    break;
                }
        }
        if (m_cell_unit[c] < 0)
            lone.push_back(static_cast<int>(c));
    }
    // The others pair up on one clock, flip-flops on the same control signals first.
    auto same_controls = [&](int a, int b) {
        for (int k = 0; k < FIT_LINE_KINDS; ++k)
            if (m_nl.control_signal(a, k) != m_nl.control_signal(b, k))
                return false;
        return true;
    };
    std::vector<bool> used(lone.size(), false);
    std::vector<int> lone_at(m_pair_fed_registers ? cells.size() : 0, -1);
    for (size_t i = 0; i < lone_at.size() && i < lone.size(); ++i)
        lone_at[static_cast<size_t>(lone[i])] = static_cast<int>(i);
    // With the LAB's Q-feedback path: a flip-flop and the one its Q feeds (or that feeds it), when
    // the Q has further loads, share a module (the path serves the connection, and the engine
    // finds a slot on it).
    auto fed_partner = [&](size_t i) -> int {
        auto free_lone = [&](int c) {
            return c >= 0 && cells[c].kind == FIT_FF && lone_at[c] >= 0 && !used[lone_at[c]] &&
                   ff_clock(c) == ff_clock(lone[i]);
        };
        const int d = cells[lone[i]].input_nets[FIT_FF_DATA_INPUT];
        if (d >= 0 && !cells[lone[i]].data_through_register && m_nl.nets()[d].sinks.size() > 1 &&
            m_nl.nets()[d].driver_output == 0 && free_lone(m_nl.nets()[d].driver_cell))
            return lone_at[m_nl.nets()[d].driver_cell];
        const int q = cells[lone[i]].output_nets.empty() ? -1 : cells[lone[i]].output_nets[0];
        if (q >= 0 && m_nl.nets()[q].sinks.size() > 1)
            for (size_t k = 0; k < m_nl.nets()[q].sinks.size() && k < 64; ++k) {
                const FIT_SINK &sk = m_nl.nets()[q].sinks[k];
                if (sk.input == FIT_FF_DATA_INPUT && free_lone(sk.cell) && !cells[sk.cell].data_through_register)
                    return lone_at[sk.cell];
            }
        return -1;
    };
    for (size_t i = 0; i < lone.size(); ++i) {
        if (used[i])
            continue;
        used[i] = true;
        UNIT u;
        u.ff[0] = lone[i];
        if (const int j = m_pair_fed_registers ? fed_partner(i) : -1; j >= 0) {
            used[static_cast<size_t>(j)] = true;
            u.ff[1] = lone[static_cast<size_t>(j)];
        }
        for (int pass = 0; pass < 2 && u.ff[1] < 0; ++pass)
            for (size_t j = i + 1; j < lone.size() && j < i + 64; ++j)
                if (!used[j] && ff_clock(lone[j]) == ff_clock(lone[i]) && (pass == 1 || same_controls(lone[i], lone[j]))) {
                    used[j] = true;
                    u.ff[1] = lone[j];
                    break;
                }
        int id = static_cast<int>(m_units.size());
        for (int f : u.ff)
            if (f >= 0)
                m_cell_unit[f] = id;
        m_units.push_back(u);
    }
    for (UNIT &u : m_units)
        for (int i = 0; i < 2; ++i) {
            u.clock[i] = ff_clock(u.ff[i]);
            for (int k = 0; k < FIT_LINE_KINDS; ++k) {
                u.ctrl[k * 2 + i] = u.ff[i] < 0 ? -1 : m_nl.control_signal(u.ff[i], k);
                u.has_ctrl = u.has_ctrl || u.ctrl[k * 2 + i] >= 0;
            }
        }
}

bool PLACER::lab_lines_accept(const LAB &lab, int unit, int ignore_unit) const
{
    // Without controls of its own a unit takes no line (and the LAB keeps to its lines).
    const UNIT &u = m_units[unit];
    if (!u.has_ctrl)
        return true;
    const UNIT *gone = ignore_unit >= 0 ? &m_units[ignore_unit] : nullptr;
    for (int k = 0; k < FIT_LINE_KINDS; ++k) {
        if (u.ctrl[k * 2] < 0 && u.ctrl[k * 2 + 1] < 0)
            continue;
        int lines = 0;
        for (int e = 0; e < lab.num_ctrls; ++e) {
            const LAB_CTRL &c = lab.ctrls[e];
            if (c.kind == k)
                lines += fit_lab_lines_for(k, m_family, c.ffs - (gone ? gone->ctrl_count(k, c.signal) : 0) +
                                                           u.ctrl_count(k, c.signal));
        }
        for (int i = 0; i < 2; ++i) {
            const int sig = u.ctrl[k * 2 + i];
            if (sig < 0 || (i == 1 && sig == u.ctrl[k * 2]))
                continue;
            bool held = false;
            for (int e = 0; e < lab.num_ctrls && !held; ++e)
                held = lab.ctrls[e].kind == k && lab.ctrls[e].signal == sig;
            if (!held)
                lines += fit_lab_lines_for(k, m_family, u.ctrl_count(k, sig));
        }
        if (lines > fit_lab_line_limit(k))
            return false;
    }
    return true;
}

bool PLACER::lab_accepts(const LAB &lab, int unit, int ignore_unit) const
{
    // Clocks the LAB would need: its own (minus those only the ignored unit uses) plus the unit's.
    std::array<int, 4> clocks{};
    int n = 0;
    auto add = [&](int c) {
        if (c < 0)
            return;
        for (int i = 0; i < n; ++i)
            if (clocks[i] == c)
                return;
        clocks[n++] = c;
    };
    // A unit whose clocks the LAB has already fits (no LAB takes more clocks than it may).
    const std::array<int, 2> &own = m_units[unit].clock;
    auto has = [&](int c) { return c < 0 || lab.clock[0] == c || lab.clock[1] == c; };
    static_assert(DEV_LAB_NUM_CLOCKS == 2);
    if (has(own[0]) && has(own[1]))
        return lab_lines_accept(lab, unit, ignore_unit);
    for (int k = 0; k < DEV_LAB_NUM_CLOCKS; ++k) {
        if (lab.clock[k] < 0)
            continue;
        int uses = lab.clock_uses[k];
        if (ignore_unit >= 0)
            for (int c : m_units[ignore_unit].clock)
                uses -= c == lab.clock[k];
        if (uses > 0)
            add(lab.clock[k]);
    }
    for (int c : own)
        add(c);
    return n <= m_lab_clocks && lab_lines_accept(lab, unit, ignore_unit);
}

void PLACER::lab_add(int lab_id, int slot, int unit)
{
    LAB &lab = m_labs[lab_id];
    lab.units[slot] = unit;
    --lab.free;
    m_units[unit].lab = lab_id;
    m_units[unit].slot = slot;
    for (int c : m_units[unit].clock) {
        if (c < 0)
            continue;
        int k = 0;
        while (k < DEV_LAB_NUM_CLOCKS && lab.clock[k] != c)
            ++k;
        if (k == DEV_LAB_NUM_CLOCKS) {
            k = 0;
            while (lab.clock[k] >= 0)
                ++k; // lab_accepts guarantees a free mux
            lab.clock[k] = c;
        }
        ++lab.clock_uses[k];
    }
    const UNIT &u = m_units[unit];
    for (int k = 0; u.has_ctrl && k < FIT_LINE_KINDS; ++k)
        for (int i = 0; i < 2; ++i) {
            const int sig = u.ctrl[k * 2 + i];
            if (sig < 0)
                continue;
            int e = 0;
            while (e < lab.num_ctrls && !(lab.ctrls[e].kind == k && lab.ctrls[e].signal == sig))
                ++e;
            if (e == lab.num_ctrls) {
                if (lab.num_ctrls == MAX_LAB_CTRLS)
                    MSG_INTERNAL_ERROR::report("lab.num_ctrls < MAX_LAB_CTRLS", "PLACE", __FILE__, __LINE__);
                lab.ctrls[lab.num_ctrls++] = {k, sig, 0}; // lab_accepts guarantees a line
            }
            ++lab.ctrls[e].ffs;
        }
    set_unit_position(unit);
}

void PLACER::lab_remove(int unit)
{
    UNIT &u = m_units[unit];
    LAB &lab = m_labs[u.lab];
    lab.units[u.slot] = -1;
    ++lab.free;
    for (int c : u.clock) {
        for (int k = 0; c >= 0 && k < DEV_LAB_NUM_CLOCKS; ++k)
            if (lab.clock[k] == c) {
                if (--lab.clock_uses[k] == 0)
                    lab.clock[k] = -1;
                break;
            }
    }
    for (int k = 0; u.has_ctrl && k < FIT_LINE_KINDS; ++k)
        for (int i = 0; i < 2; ++i) {
            const int sig = u.ctrl[k * 2 + i];
            for (int e = 0; sig >= 0 && e < lab.num_ctrls; ++e)
                if (lab.ctrls[e].kind == k && lab.ctrls[e].signal == sig) {
                    if (--lab.ctrls[e].ffs == 0)
                        lab.ctrls[e] = lab.ctrls[--lab.num_ctrls];
                    break;
                }
        }
    u.lab = -1;
    u.slot = -1;
}

void PLACER::set_unit_position(int unit)
{
    const UNIT &u = m_units[unit];
    const LAB &lab = m_labs[u.lab];
    int base = u.slot * DEV_POSITIONS_PER_ALM;
    auto put = [&](int cell, int z) {
        FIT_CELL_LOC &loc = m_out.cells[cell];
        loc.x = lab.x;
        loc.y = lab.y;
        loc.z = z;
        set_xy(cell, lab.x, lab.y);
    };
    if (u.lut >= 0)
        put(u.lut, base);
    // The only flip-flop of a module takes the second position in every other pair of modules
    // (unless the options keep it at the first): a block output reaches a few wire tracks chosen
    // by its position, and flip-flops all at the first position would leave the LAB's registers
    // two tracks per wire type and direction.
    const bool second = m_alternate_ff && u.ff[1] < 0 && (u.slot / 2) % 2 == 1;
    if (u.ff[0] >= 0)
        put(u.ff[0], base + (second ? 4 : 1));
    if (u.ff[1] >= 0)
        put(u.ff[1], base + 4);
}

void PLACER::build_net_lists()
{
    const auto &cells = m_nl.cells();
    const auto &nets = m_nl.nets();
    auto is_cost_net = [&](int n) { return !nets[n].is_clock && nets[n].sinks.size() <= MAX_COST_NET_PINS; };
    m_cell_net_start.assign(cells.size() + 1, 0);
    m_cell_nets.clear();
    for (size_t c = 0; c < cells.size(); ++c) {
        const size_t first = m_cell_nets.size();
        auto take = [&](int n) {
            if (n < 0 || !is_cost_net(n))
                return;
            for (size_t e = first; e < m_cell_nets.size(); ++e)
                if (m_cell_nets[e].first == n) {
                    ++m_cell_nets[e].second;
                    return;
                }
            m_cell_nets.emplace_back(n, 1);
        };
        for (int n : cells[c].input_nets)
            take(n);
        for (int n : cells[c].output_nets)
            take(n);
        m_cell_net_start[c + 1] = static_cast<uint32_t>(m_cell_nets.size());
    }
    m_net_pin_start.assign(nets.size() + 1, 0);
    m_net_pins.clear();
    for (size_t n = 0; n < nets.size(); ++n) {
        if (is_cost_net(static_cast<int>(n))) {
            if (nets[n].driver_cell >= 0)
                m_net_pins.push_back(nets[n].driver_cell);
            for (const auto &s : nets[n].sinks)
                if (s.cell >= 0)
                    m_net_pins.push_back(s.cell);
        }
        m_net_pin_start[n + 1] = static_cast<uint32_t>(m_net_pins.size());
    }
    m_weight.clear();
    if (m_criticality && !m_criticality->empty()) {
        m_weight.resize(nets.size());
        for (size_t n = 0; n < nets.size(); ++n)
            m_weight[n] = fit_net_weight(m_criticality, static_cast<int>(n));
    }
}

// The bounding box of a net with its pins where they are now, except the cells of the move.
void PLACER::compute_box(int n, const MOVE *move, NET_BOX &b) const
{
    b = NET_BOX{};
    bool any = false;
    const uint32_t end = m_net_pin_start[static_cast<size_t>(n) + 1];
    for (uint32_t p = m_net_pin_start[static_cast<size_t>(n)]; p < end; ++p) {
        const int cell = m_net_pins[p];
        int x = m_xy[static_cast<size_t>(cell)].x, y = m_xy[static_cast<size_t>(cell)].y;
        if (move)
            for (int i = 0; i < move->count; ++i)
                if (move->cell[i] == cell) {
                    x = move->x[i];
                    y = move->y[i];
                }
        if (x < 0)
            continue;
        if (!any) {
            b = {static_cast<int16_t>(x), static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(y), 1, 1, 1, 1};
            any = true;
            continue;
        }
        auto edge = [](int16_t &lo, int16_t &hi, uint16_t &nlo, uint16_t &nhi, int v) {
            if (v < lo) {
                lo = static_cast<int16_t>(v);
                nlo = 1;
            } else if (v == lo) {
                ++nlo;
            }
            if (v > hi) {
                hi = static_cast<int16_t>(v);
                nhi = 1;
            } else if (v == hi) {
                ++nhi;
            }
        };
        edge(b.x0, b.x1, b.nx0, b.nx1, x);
        edge(b.y0, b.y1, b.ny0, b.ny1, y);
    }
    if (!any)
        b.x0 = 1; // empty: x0 > x1
}

// Wire length change of a move over the nets of its cells, from the cached boxes: each moved pin
// leaves its edge counts and joins the box again; a box is scanned anew only when an edge lost
// its last pin.
long long PLACER::move_delta(const MOVE &move, WORKSPACE &ws) const
{
    // The moved pins with their nets, sorted by net: each net is priced once, with all the move's
    // pins on it.
    std::vector<MOVED_PIN> &pins = ws.pins;
    pins.clear();
    for (int i = 0; i < move.count; ++i) {
        const int c = move.cell[i];
        for (uint32_t e = m_cell_net_start[c]; e < m_cell_net_start[c + 1]; ++e) {
            MOVED_PIN pin{m_cell_nets[e].first, i, m_cell_nets[e].second};
            size_t q = pins.size();
            pins.push_back(pin);
            for (; q > 0 && pins[q - 1].net > pin.net; --q)
                pins[q] = pins[q - 1];
            pins[q] = pin;
        }
    }
    const int np = static_cast<int>(pins.size());
    long long delta = 0;
    for (int j = 0, next = 0; j < np; j = next) {
        const int n = pins[j].net;
        next = j + 1;
        while (next < np && pins[next].net == n)
            ++next;
        const NET_BOX &old = m_box[n];
        NET_BOX b = old;
        bool rescan = old.x0 > old.x1;
        if (!rescan) {
            for (int q = j; q < next; ++q) {
                const XY l = m_xy[static_cast<size_t>(move.cell[pins[q].i])];
                const uint16_t k = static_cast<uint16_t>(pins[q].k);
                if (l.x == b.x0)
                    b.nx0 = static_cast<uint16_t>(b.nx0 - k);
                if (l.x == b.x1)
                    b.nx1 = static_cast<uint16_t>(b.nx1 - k);
                if (l.y == b.y0)
                    b.ny0 = static_cast<uint16_t>(b.ny0 - k);
                if (l.y == b.y1)
                    b.ny1 = static_cast<uint16_t>(b.ny1 - k);
            }
            for (int q = j; q < next; ++q) {
                const uint16_t k = static_cast<uint16_t>(pins[q].k);
                auto edge = [k](int16_t &lo, int16_t &hi, uint16_t &nlo, uint16_t &nhi, int v) {
                    if (v < lo) {
                        lo = static_cast<int16_t>(v);
                        nlo = k;
                    } else if (v == lo) {
                        nlo = static_cast<uint16_t>(nlo + k);
                    }
                    if (v > hi) {
                        hi = static_cast<int16_t>(v);
                        nhi = k;
                    } else if (v == hi) {
                        nhi = static_cast<uint16_t>(nhi + k);
                    }
                };
                edge(b.x0, b.x1, b.nx0, b.nx1, move.x[pins[q].i]);
                edge(b.y0, b.y1, b.ny0, b.ny1, move.y[pins[q].i]);
            }
            rescan = b.nx0 == 0 || b.nx1 == 0 || b.ny0 == 0 || b.ny1 == 0;
        }
        if (rescan)
            compute_box(n, &move, b);
        delta += (b.length() - old.length()) * net_weight(n);
    }
    return delta;
}

// The boxes of the nets of moved cells anew. The logic modules on those nets, and their LABs,
// are marked as changed in this batch: an evaluation that read them is out of date.
void PLACER::refresh_boxes(const int *cells, int count)
{
    for_cell_nets(cells, count, m_ws, [&](int n) {
        compute_box(n, nullptr, m_box[n]);
        for (uint32_t p = m_net_pin_start[n]; p < m_net_pin_start[n + 1]; ++p) {
            const int unit = m_cell_unit[static_cast<size_t>(m_net_pins[p])];
            if (unit < 0)
                continue;
            m_unit_changed[unit] = m_batch;
            m_lab_changed[m_units[unit].lab] = m_batch;
        }
    });
}

void PLACER::refresh_all_boxes()
{
    m_box.resize(m_nl.nets().size());
    auto boxes = [&](size_t from, size_t to) {
        for (size_t n = from; n < to; ++n)
            if (m_net_pin_start[n] < m_net_pin_start[n + 1])
                compute_box(static_cast<int>(n), nullptr, m_box[n]);
    };
    if (PUT_PROCESSOR_MANAGER::get_max_threads() > 1)
        tbb::parallel_for(tbb::blocked_range<size_t>(0, m_box.size(), 1 << 14),
                          [&](const tbb::blocked_range<size_t> &r) { boxes(r.begin(), r.end()); });
    else
        boxes(0, m_box.size());
}

// Centre of the pins on the nets of the cells, the cells' own pins and cells not placed left out.
bool PLACER::centroid(const int *cells, int count, WORKSPACE &ws, int &cx, int &cy) const
{
    long long sx = 0, sy = 0, cnt = 0;
    for_cell_nets(cells, count, ws, [&](int n) {
        for (uint32_t p = m_net_pin_start[n]; p < m_net_pin_start[n + 1]; ++p) {
            const int cell = m_net_pins[p];
            if (std::find(cells, cells + count, cell) != cells + count)
                continue;
            const XY l = m_xy[static_cast<size_t>(cell)];
            if (l.x < 0)
                continue;
            sx += l.x;
            sy += l.y;
            ++cnt;
        }
    });
    if (cnt == 0)
        return false;
    cx = static_cast<int>((sx + cnt / 2) / cnt);
    cy = static_cast<int>((sy + cnt / 2) / cnt);
    return true;
}

// The best move of a logic module: to a free slot or in exchange with the module of a taken slot
// of a LAB around the centre of its connections, the one that shortens the weighted wire length
// most (none if no move does). Reads the placement only.
void PLACER::evaluate(int u, WORKSPACE &ws, PROPOSAL &p) const
{
    const DEV_DEVICE_SHAPE &spec = m_dev.get_shape();
    p.lab = p.slot = -1;
    p.home = m_units[u].lab;
    p.num_cands = 0;
    std::array<int, 3> cells{};
    const int num_cells = unit_cells(u, cells);
    int cx = 0, cy = 0;
    if (!centroid(cells.data(), num_cells, ws, cx, cy))
        return;
    // Candidate LABs around the centre of the connections.
    for (int r = 0; r <= 3 && p.num_cands < 5; ++r)
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) {
                if (std::max(std::abs(dx), std::abs(dy)) != r)
                    continue;
                int x = cx + dx, y = cy + dy;
                if (x < 0 || y < 0 || x >= spec.width || y >= spec.height)
                    continue;
                int l = m_lab_at[static_cast<size_t>(y) * spec.width + x];
                if (l >= 0 && l != p.home && p.num_cands < MAX_CANDIDATES)
                    p.cands[static_cast<size_t>(p.num_cands++)] = l;
            }
    const LAB &home = m_labs[p.home];
    // The module's nets: an exchange with a module on none of them costs the sum of the two
    // modules' moves, each priced alone (the module's once per LAB).
    std::vector<int> &mine = ws.nets;
    mine.clear();
    for (int i = 0; i < num_cells; ++i)
        for (uint32_t e = m_cell_net_start[cells[i]]; e < m_cell_net_start[cells[i] + 1]; ++e)
            mine.push_back(m_cell_nets[e].first);
    long long best_delta = 0;
    for (int ci = 0; ci < p.num_cands; ++ci) {
        const int l = p.cands[static_cast<size_t>(ci)];
        const LAB &lab = m_labs[l];
        MOVE there; // the module's cells to LAB l
        for (int i = 0; i < num_cells; ++i)
            there.add(cells[static_cast<size_t>(i)], lab.x, lab.y);
        long long there_delta = 0;
        bool priced = false;
        for (int s = 0; s < DEV_ALMS_PER_LAB; ++s) {
            int v = lab.units[s];
            if (v < 0 && (DEV_ALMS_PER_LAB - lab.free >= m_fill_cap || !lab_accepts(lab, u, -1)))
                continue;
            if (v >= 0 && (!lab_accepts(lab, u, v) || !lab_accepts(home, v, u)))
                continue;
            long long delta;
            bool shared = false;
            MOVE back; // the occupant's cells (if any) to the module's LAB
            if (v >= 0) {
                const UNIT &vu = m_units[v];
                for (int c : {vu.lut, vu.ff[0], vu.ff[1]})
                    if (c >= 0) {
                        back.add(c, home.x, home.y);
                        for (uint32_t e = m_cell_net_start[c]; e < m_cell_net_start[c + 1] && !shared; ++e)
                            shared = std::find(mine.begin(), mine.end(), m_cell_nets[e].first) != mine.end();
                    }
            }
            if (shared) {
                MOVE both = there;
                for (int i = 0; i < back.count; ++i)
                    both.add(back.cell[i], back.x[i], back.y[i]);
                delta = move_delta(both, ws);
            } else {
                if (!priced) {
                    there_delta = move_delta(there, ws);
                    priced = true;
                }
                delta = there_delta + (back.count > 0 ? move_delta(back, ws) : 0);
            }
            if (delta < best_delta) {
                best_delta = delta;
                p.lab = l;
                p.slot = s;
            }
            if (v < 0)
                break; // one free slot of a LAB is as good as another
        }
    }
}

// Whether a commit of this batch changed what the evaluation read: the module's LAB, a candidate
// LAB (its modules, clocks, fill, or a net of one of its modules: refresh_boxes marks the LABs of
// every pin of a changed net) or a net of the module's own cells.
bool PLACER::is_stale(int u, const PROPOSAL &p) const
{
    if (m_unit_changed[u] == m_batch || m_lab_changed[p.home] == m_batch)
        return true;
    for (int i = 0; i < p.num_cands; ++i)
        if (m_lab_changed[p.cands[static_cast<size_t>(i)]] == m_batch)
            return true;
    return false;
}

void PLACER::commit(int u, const PROPOSAL &p)
{
    if (p.lab < 0)
        return;
    int v = m_labs[p.lab].units[p.slot];
    int home_lab = m_units[u].lab, home_slot = m_units[u].slot;
    lab_remove(u);
    if (v >= 0) {
        lab_remove(v);
        lab_add(home_lab, home_slot, v);
    }
    lab_add(p.lab, p.slot, u);
    m_lab_changed[home_lab] = m_batch;
    m_lab_changed[p.lab] = m_batch;
    std::array<int, 6> cells{};
    std::array<int, 3> some{};
    int count = unit_cells(u, some);
    std::copy(some.begin(), some.begin() + count, cells.begin());
    if (v >= 0) {
        const int more = unit_cells(v, some);
        std::copy(some.begin(), some.begin() + more, cells.begin() + count);
        count += more;
    }
    refresh_boxes(cells.data(), count);
}

// One pass over the logic modules, each moved to its best LAB slot (evaluate). The netlist order
// is cut into segments (one on small designs), and the pass runs in batches: in each, every
// segment evaluates its next modules one after the other on the placement as the batch found it,
// up to the first that would move (or MAX_CHUNK_UNITS); then the batch commits, segment by
// segment. A module whose evaluation read a LAB or net that an earlier commit of the batch changed
// is evaluated again then and there. The result is that of evaluating and committing the modules
// one by one in the order of the batches, an order that depends on the design alone: the segments
// evaluate side by side on several threads, and the placement does not depend on the number of
// threads. (Segments lie apart in a netlist of local connections, so few evaluations go stale.)
void PLACER::improve_units(GEN_PROGRESS &progress, long long progress_base)
{
    refresh_all_boxes();
    const size_t n = m_units.size();
    const size_t segments = std::clamp<size_t>(n / MIN_SEGMENT_UNITS, 1, MAX_SEGMENTS);
    std::vector<size_t> next(segments), end(segments), chunk(segments);
    for (size_t seg = 0; seg < segments; ++seg) {
        next[seg] = seg * n / segments;
        end[seg] = (seg + 1) * n / segments;
    }
    m_lab_changed.assign(m_labs.size(), 0);
    m_unit_changed.assign(n, 0);
    m_batch = 0;
    long long done = 0, moved = 0, again = 0, checked = 0, differ = 0;
    const bool verify = MSG_D("place", 2).is_enabled(); // debug: every kept evaluation checked
    const bool parallel = segments > 1 && PUT_PROCESSOR_MANAGER::get_max_threads() > 1;
    std::vector<PROPOSAL> proposals(segments * MAX_CHUNK_UNITS);
    // Evaluates a segment's chunk: its next modules up to the first that would move.
    auto evaluate_chunk = [&](size_t seg, WORKSPACE &ws) {
        size_t k = 0;
        while (k < MAX_CHUNK_UNITS && next[seg] + k < end[seg]) {
            PROPOSAL &p = proposals[seg * MAX_CHUNK_UNITS + k];
            evaluate(static_cast<int>(next[seg] + k), ws, p);
            ++k;
            if (p.lab >= 0)
                break;
        }
        chunk[seg] = k;
    };
    while (done < static_cast<long long>(n)) {
        ++m_batch;
        if (parallel)
            tbb::parallel_for(tbb::blocked_range<size_t>(0, segments, 1), [&](const tbb::blocked_range<size_t> &r) {
                WORKSPACE &ws = m_thread_ws.local();
                for (size_t seg = r.begin(); seg < r.end(); ++seg)
                    evaluate_chunk(seg, ws);
            });
        else
            for (size_t seg = 0; seg < segments; ++seg)
                evaluate_chunk(seg, m_ws);
        const long long before = done;
        for (size_t seg = 0; seg < segments; ++seg) {
            for (size_t k = 0; k < chunk[seg]; ++k) {
                const int u = static_cast<int>(next[seg] + k);
                PROPOSAL &p = proposals[seg * MAX_CHUNK_UNITS + k];
                if (is_stale(u, p)) {
                    evaluate(u, m_ws, p);
                    ++again;
                } else if (verify) {
                    // The evaluation still holds: a fresh one must choose the same move.
                    PROPOSAL fresh;
                    evaluate(u, m_ws, fresh);
                    ++checked;
                    differ += fresh.lab != p.lab || fresh.slot != p.slot;
                }
                moved += p.lab >= 0;
                commit(u, p);
            }
            next[seg] += chunk[seg];
            done += static_cast<long long>(chunk[seg]);
        }
        if ((before >> 12) != (done >> 12))
            progress.update(progress_base + done);
    }
    msg_local_debug("place", 1, "%zu logic modules in %zu segments, %lld moved, %lld evaluated again%s", n, segments, moved,
                    again, parallel ? "" : " (one thread)");
    if (verify)
        msg_local_debug("place", 2, "%lld kept evaluations checked against a fresh one, %lld differ", checked, differ);
}

// The LAB of each logic module by a global placement (see place_global.h), the pads, RAM and DSP
// cells fixed where they stand; the LABs in the order of its bisection.
void PLACER::global_place(int lab_fill, std::vector<int> &lab_order, std::vector<size_t> &unit_start) const
{
    if (m_units.empty() || m_labs.empty())
        return;
    FIT_GLOBAL_PROBLEM problem;
    problem.num_movable = static_cast<int>(m_units.size());
    const size_t cells = m_nl.cells().size();
    std::vector<int> object(cells, -1);
    for (size_t c = 0; c < cells; ++c) {
        if (m_cell_unit[c] >= 0) {
            object[c] = m_cell_unit[c];
        } else if (m_xy[c].x >= 0) {
            object[c] = problem.num_movable + static_cast<int>(problem.fixed_x.size());
            problem.fixed_x.push_back(m_xy[c].x);
            problem.fixed_y.push_back(m_xy[c].y);
        }
    }
    const size_t nets = m_nl.nets().size();
    problem.net_start.reserve(nets + 1);
    problem.net_objects.reserve(m_net_pins.size());
    for (size_t n = 0; n < nets; ++n) {
        for (uint32_t p = m_net_pin_start[n]; p < m_net_pin_start[n + 1]; ++p)
            if (object[static_cast<size_t>(m_net_pins[p])] >= 0)
                problem.net_objects.push_back(object[static_cast<size_t>(m_net_pins[p])]);
        problem.net_start.push_back(static_cast<uint32_t>(problem.net_objects.size()));
    }
    for (const LAB &lab : m_labs) {
        problem.bin_x.push_back(static_cast<int16_t>(lab.x));
        problem.bin_y.push_back(static_cast<int16_t>(lab.y));
    }
    problem.bin_capacity = lab_fill;
    FIT_GLOBAL_RESULT result;
    fit_global_place(problem, result);
    lab_order = result.bin_order;
    std::vector<size_t> pos_of(m_labs.size());
    for (size_t i = 0; i < lab_order.size(); ++i)
        pos_of[static_cast<size_t>(lab_order[i])] = i;
    unit_start.resize(m_units.size());
    for (size_t u = 0; u < m_units.size(); ++u)
        unit_start[u] = pos_of[static_cast<size_t>(result.bin_of[u])];
}

bool PLACER::place_plls(std::vector<DEV_GLOBAL_ID> &pads, std::string &error)
{
    std::vector<int> plls;
    for (size_t c = 0; c < m_nl.cells().size(); ++c)
        if (m_nl.cells()[c].kind == FIT_PLL)
            plls.push_back(static_cast<int>(c));
    if (plls.empty())
        return true;
    // The ring's blocks in pad order; the PLLs' blocks spread evenly round it from the middle of
    // its left side, where the inputs (their reference clocks among them) are.
    const DEV_DEVICE_SHAPE &spec = m_dev.get_shape();
    const size_t per_block = static_cast<size_t>(spec.io_pads_per_block);
    const size_t blocks = pads.size() / per_block;
    if (plls.size() > blocks) {
        error = "the device has " + std::to_string(blocks) + " I/O blocks for " + std::to_string(plls.size()) + " PLLs";
        return false;
    }
    const size_t left_middle = 2 * static_cast<size_t>(spec.width - 2) + static_cast<size_t>(spec.height - 2) +
                               static_cast<size_t>(spec.height - 2) / 2;
    std::vector<char> taken(blocks, 0);
    for (size_t i = 0; i < plls.size(); ++i) {
        size_t b = (left_middle + i * blocks / plls.size()) % blocks;
        while (taken[b])
            b = (b + 1) % blocks;
        taken[b] = 1;
        const DEV_GLOBAL_ID site = pads[b * per_block];
        const DYGR_PLACE_ELEMENT *e = m_place->get_place_element(site);
        FIT_CELL_LOC &loc = m_out.cells[plls[i]];
        loc.site = site;
        loc.x = e->x;
        loc.y = e->y;
        loc.z = e->z;
        set_xy(plls[i], e->x, e->y);
    }
    // The pads of the PLLs' blocks are no pads' sites.
    std::vector<DEV_GLOBAL_ID> rest;
    rest.reserve(pads.size());
    for (size_t p = 0; p < pads.size(); ++p)
        if (!taken[p / per_block])
            rest.push_back(pads[p]);
    pads.swap(rest);
    return true;
}

bool PLACER::place_site_cells(FIT_CELL_KIND kind, const std::vector<DEV_GLOBAL_ID> &sites, bool initial,
                              std::string &error)
{
    std::vector<int> cells;
    for (size_t c = 0; c < m_nl.cells().size(); ++c)
        if (m_nl.cells()[c].kind == kind || (kind == FIT_IO_IN && m_nl.cells()[c].kind == FIT_IO_OUT))
            cells.push_back(static_cast<int>(c));
    if (cells.size() > sites.size()) {
        error = "the device has " + std::to_string(sites.size()) + " sites for " + std::to_string(cells.size()) +
                (kind == FIT_IO_IN    ? " pads"
                 : kind == FIT_RAM    ? " RAM cells"
                 : kind == FIT_LUTRAM ? " LUTRAM cells"
                                      : " DSP cells");
        return false;
    }
    std::vector<bool> taken(sites.size(), false);
    auto assign = [&](int cell, size_t site) {
        taken[site] = true;
        const DYGR_PLACE_ELEMENT *e = m_place->get_place_element(sites[site]);
        FIT_CELL_LOC &loc = m_out.cells[cell];
        loc.site = sites[site];
        loc.x = e->x;
        loc.y = e->y;
        loc.z = e->z;
        set_xy(cell, e->x, e->y);
    };
    if (initial && kind == FIT_IO_IN && m_global) {
        // Inputs down the left side and outputs down the right, each in netlist order from the
        // top, spilling round the ring evenly: the i-th input faces the i-th output across the
        // device, so that datapaths laid out by bit index run side by side.
        std::vector<int> in, out;
        for (int c : cells)
            (m_nl.cells()[c].kind == FIT_IO_IN ? in : out).push_back(c);
        const long long ring = static_cast<long long>(sites.size());
        const long long n_in = static_cast<long long>(in.size()), n_out = static_cast<long long>(out.size());
        const DEV_DEVICE_SHAPE &spec = m_dev.get_shape();
        // The ring runs along the bottom, up the right side, along the top and down the left.
        const long long side = static_cast<long long>(spec.height - 2) * spec.io_pads_per_block;
        const long long right_begin = static_cast<long long>(spec.width - 2) * spec.io_pads_per_block;
        const long long left_begin = 2 * right_begin + side;
        long long in_start = left_begin, in_arc = side, out_top = right_begin + side, out_arc = side;
        if (n_in > side || n_out > side) {
            in_arc = std::clamp(ring * n_in / std::max(1LL, n_in + n_out), n_in, ring - n_out);
            in_start = left_begin + side / 2 - in_arc / 2;
            out_arc = ring - in_arc;
            out_top = in_start + ring; // the outputs take the rest of the ring
        }
        auto on_ring = [&](long long i) { return static_cast<size_t>((i % ring + ring) % ring); };
        for (long long i = 0; i < n_in; ++i)
            assign(in[static_cast<size_t>(i)], on_ring(in_start + i * in_arc / n_in));
        for (long long i = 0; i < n_out; ++i)
            assign(out[static_cast<size_t>(i)], on_ring(out_top - 1 - i * out_arc / n_out));
        return true;
    }
    if (initial) {
        for (size_t i = 0; i < cells.size(); ++i)
            assign(cells[i], i * sites.size() / cells.size());
        return true;
    }
    for (int c : cells) {
        m_out.cells[c].x = -1; // centres are taken from the core only
        set_xy(c, -1, -1);
    }
    for (int c : cells) {
        int cx = 0, cy = 0;
        size_t best = sites.size();
        if (centroid(&c, 1, m_ws, cx, cy)) {
            long long best_d = LLONG_MAX;
            for (size_t s = 0; s < sites.size(); ++s) {
                if (taken[s])
                    continue;
                const DYGR_PLACE_ELEMENT *e = m_place->get_place_element(sites[s]);
                long long d = std::abs(e->x - cx) + std::abs(e->y - cy);
                if (d < best_d) {
                    best_d = d;
                    best = s;
                }
            }
        } else {
            for (size_t s = 0; s < sites.size() && best == sites.size(); ++s)
                if (!taken[s])
                    best = s;
        }
        assign(c, best);
    }
    return true;
}

// Each carry chain down a column of LABs: its cells at the LUT positions in chain order
// (fit_carry_z), twenty a LAB, on into the LAB below (fit_carry_lab_offset). A flip-flop that the
// sum of a chain cell feeds takes the register position beside it (z + 1) when the LAB's clocks
// allow (the first such flip-flop of each cell). The chains take the columns nearest the
// device's middle first, each from the highest free LAB of its column down; their LABs hold no
// other logic (m_lab_at -3).
bool PLACER::place_carry_chains(std::string &error)
{
    const auto &cells = m_nl.cells();
    m_chain_cell.assign(cells.size(), 0);
    m_chain_clock_mux.assign(cells.size(), -1);
    m_chain_labs = 0;
    const auto &chains = m_nl.carry_chains();
    if (chains.empty())
        return true;
    const DEV_DEVICE_SHAPE &spec = m_dev.get_shape();
    std::vector<int> columns;
    for (int x = 0; x < spec.width; ++x)
        columns.push_back(x);
    std::stable_sort(columns.begin(), columns.end(),
                     [&](int a, int b) { return std::abs(2 * a - spec.width) < std::abs(2 * b - spec.width); });
    auto free_lab = [&](int x, int y) {
        return y >= 0 && y < spec.height && m_place->get_block_type(x, y) == DYGR_BLOCK_LAB &&
               m_lab_at[static_cast<size_t>(y) * spec.width + x] == -1;
    };
    for (size_t ci = 0; ci < chains.size(); ++ci) {
        const auto &chain = chains[ci];
        const int labs = m_nl.carry_labs(ci), start = m_nl.carry_start(ci);
        int cx = -1, cy = -1;
        for (int x : columns) {
            for (int y = spec.height - 1; y >= labs - 1 && cx < 0; --y) {
                int k = 0;
                while (k < labs && free_lab(x, y - k))
                    ++k;
                if (k == labs) {
                    cx = x;
                    cy = y;
                }
            }
            if (cx >= 0)
                break;
        }
        if (cx < 0) {
            error = "no column of the device has " + std::to_string(labs) + " free LABs in a row for the carry chain of " +
                    std::to_string(chain.size()) + " cells from '" + cells[chain.front()].name + "'";
            return false;
        }
        for (int k = 0; k < labs; ++k)
            m_lab_at[static_cast<size_t>(cy - k) * spec.width + cx] = -3;
        m_chain_labs += labs;
        std::vector<std::array<int, DEV_LAB_NUM_CLOCKS>> lab_clocks(static_cast<size_t>(labs));
        for (auto &lc : lab_clocks)
            lc.fill(-1);
        auto put = [&](int cell, int y, int z) {
            FIT_CELL_LOC &loc = m_out.cells[cell];
            loc.x = cx;
            loc.y = y;
            loc.z = z;
            set_xy(cell, cx, y);
            m_chain_cell[cell] = 1;
        };
        // Whether a LAB's clock muxes carry clock clk or have room for it.
        auto has_clock_mux = [&](int lab, int clk) {
            for (int m = 0; m < m_lab_clocks; ++m)
                if (lab_clocks[static_cast<size_t>(lab)][m] == clk || lab_clocks[static_cast<size_t>(lab)][m] < 0)
                    return true;
            return false;
        };
        // A LAB's clock mux for clock clk, or -1 when its muxes carry other clocks.
        auto clock_mux = [&](int lab, int clk) {
            auto &lc = lab_clocks[static_cast<size_t>(lab)];
            for (int m = 0; m < m_lab_clocks; ++m)
                if (lc[m] == clk || lc[m] < 0) {
                    lc[m] = clk;
                    return m;
                }
            return -1;
        };
        // The flip-flops of each LAB per control kind and signal: a flip-flop joins a LAB only
        // while the LAB's lines carry all of its controls (fit_lab_lines_for).
        std::vector<std::map<std::pair<int, int>, int>> lab_controls(static_cast<size_t>(labs));
        auto take_lines = [&](int lab, int ff, bool must) {
            auto &controls = lab_controls[static_cast<size_t>(lab)];
            for (int k = 0; k < FIT_LINE_KINDS && !must; ++k) {
                const int sig = m_nl.control_signal(ff, k);
                if (sig < 0)
                    continue;
                int lines = 0;
                for (const auto &[key, n] : controls)
                    if (key.first == k)
                        lines += fit_lab_lines_for(k, m_family, n + (key.second == sig));
                if (!controls.count({k, sig}))
                    lines += fit_lab_lines_for(k, m_family, 1);
                if (lines > fit_lab_line_limit(k))
                    return false;
            }
            for (int k = 0; k < FIT_LINE_KINDS; ++k)
                if (const int sig = m_nl.control_signal(ff, k); sig >= 0)
                    ++controls[{k, sig}];
            return true;
        };
        // The registers of the chain's carry slots first: each in the slot of the LAB the chain
        // leaves after its cell.
        for (const auto &[k, ff] : m_nl.carry_slot_registers(ci)) {
            const int lab = fit_carry_lab_offset(start + k);
            if (const int clk = ff_clock(ff); clk >= 0)
                m_chain_clock_mux[ff] = clock_mux(lab, clk);
            take_lines(lab, ff, true);
            put(ff, cy - lab, DEV_LAB_CARRY_Z);
        }
        for (size_t k = 0; k < chain.size(); ++k) {
            const int p = start + static_cast<int>(k);
            const int c = chain[k], lab = fit_carry_lab_offset(p), y = cy - lab;
            const int z = fit_carry_z(p);
            put(c, y, z);
            const int sum = cells[c].output_nets.empty() ? -1 : cells[c].output_nets[0];
            if (sum < 0)
                continue;
            for (const FIT_SINK &s : m_nl.nets()[sum].sinks) {
                if (s.input != FIT_FF_DATA_INPUT || cells[s.cell].kind != FIT_FF || m_chain_cell[s.cell])
                    continue;
                const int clk = ff_clock(s.cell);
                if (clk >= 0 && !has_clock_mux(lab, clk))
                    continue;
                if (!take_lines(lab, s.cell, false))
                    continue; // the LAB's lines are full: the register goes where the placer puts it
                const int mux = clk >= 0 ? clock_mux(lab, clk) : -1;
                m_chain_clock_mux[s.cell] = mux;
                put(s.cell, y, z + 1);
                break;
            }
        }
    }
    return true;
}

bool PLACER::run(const FIT_PLACE_OPTIONS &options, std::string &error)
{
    m_criticality = options.criticality;
    m_lab_clocks = std::clamp(options.lab_clocks, 1, DEV_LAB_NUM_CLOCKS);
    m_family = m_dev.get_shape().family;
    m_alternate_ff = options.alternate_register_positions;
    m_pair_fed_registers = options.pair_fed_registers;
    const DEV_DEVICE_SHAPE &spec = m_dev.get_shape();
    m_out = FIT_PLACEMENT{};
    m_out.cells.assign(m_nl.cells().size(), FIT_CELL_LOC{});
    m_xy.assign(m_nl.cells().size(), XY{});

    // LAB blocks along a Hilbert curve, so that logic near in netlist order lands near on the
    // device in both directions; pads around the ring; RAM and DSP sites by column.
    m_lab_at.assign(static_cast<size_t>(spec.width) * spec.height, -1);
    // A LUTRAM takes a LAB of its own: as many LABs as there are LUTRAMs, spread evenly over the
    // LABs in the order of the RAM columns' sites, hold no logic and are the LUTRAMs' sites.
    std::vector<DEV_GLOBAL_ID> lutram_sites;
    if (const int lutrams = m_nl.num_cells(FIT_LUTRAM); lutrams > 0) {
        std::vector<DEV_GLOBAL_ID> lab_sites;
        for (int y = 0; y < spec.height; ++y)
            for (int i = 0; i < spec.width; ++i) {
                const int x = (y % 2 == 0) ? i : spec.width - 1 - i;
                if (m_place->get_block_type(x, y) == DYGR_BLOCK_LAB)
                    lab_sites.push_back(m_place->get_gid(DEV_ELEMENT_LCELL, x, y, 0));
            }
        const size_t n = lab_sites.size(), k = static_cast<size_t>(lutrams);
        for (size_t i = 0; i < k && k <= n; ++i)
            lutram_sites.push_back(lab_sites[(2 * i + 1) * n / (2 * k)]);
        for (DEV_GLOBAL_ID site : lutram_sites) {
            const DYGR_PLACE_ELEMENT *e = m_place->get_place_element(site);
            m_lab_at[static_cast<size_t>(e->y) * spec.width + e->x] = -2;
        }
    }
    // Carry chains first: each takes whole LABs down a column.
    if (!place_carry_chains(error))
        return false;
    build_units();
    build_net_lists();
    m_global = options.global_placement_units >= 0 &&
               m_units.size() >= static_cast<size_t>(options.global_placement_units);
    int side = 1;
    while (side < std::max(spec.width, spec.height))
        side *= 2;
    for (long long d = 0; d < static_cast<long long>(side) * side; ++d) {
        int x, y;
        hilbert_point(side, d, x, y);
        if (x >= spec.width || y >= spec.height || m_place->get_block_type(x, y) != DYGR_BLOCK_LAB ||
            m_lab_at[static_cast<size_t>(y) * spec.width + x] <= -2)
            continue;
        LAB lab;
        lab.x = x;
        lab.y = y;
        m_lab_at[static_cast<size_t>(y) * spec.width + x] = static_cast<int>(m_labs.size());
        m_labs.push_back(lab);
    }
    std::vector<DEV_GLOBAL_ID> rams, dsps, pads;
    for (int y = 0; y < spec.height; ++y)
        for (int i = 0; i < spec.width; ++i) {
            int x = (y % 2 == 0) ? i : spec.width - 1 - i;
            switch (m_place->get_block_type(x, y)) {
            case DYGR_BLOCK_RAM:
                rams.push_back(m_place->get_gid(DEV_ELEMENT_RAM_BLOCK, x, y, 0));
                break;
            case DYGR_BLOCK_DSP:
                dsps.push_back(m_place->get_gid(DEV_ELEMENT_DSP_BLOCK, x, y, 0));
                break;
            default:
                break;
            }
        }
    auto ring_pads = [&](int x, int y) {
        for (int z = 0; z < spec.io_pads_per_block; ++z)
            pads.push_back(m_place->get_gid(DEV_ELEMENT_IO_PAD, x, y, z));
    };
    for (int x = 1; x < spec.width - 1; ++x)
        ring_pads(x, 0);
    for (int y = 1; y < spec.height - 1; ++y)
        ring_pads(spec.width - 1, y);
    for (int x = spec.width - 2; x >= 1; --x)
        ring_pads(x, spec.height - 1);
    for (int y = spec.height - 2; y >= 1; --y)
        ring_pads(0, y);
    if (!place_plls(pads, error))
        return false;

    if (m_units.size() > m_labs.size() * DEV_ALMS_PER_LAB) {
        error = "the device has room for " + std::to_string(m_labs.size() * DEV_ALMS_PER_LAB) + " logic modules, " +
                std::to_string(m_units.size()) + " are needed";
        return false;
    }
    if (!place_site_cells(FIT_IO_IN, pads, true, error) || !place_site_cells(FIT_RAM, rams, true, error) ||
        !place_site_cells(FIT_DSP, dsps, true, error) || !place_site_cells(FIT_LUTRAM, lutram_sites, true, error))
        return false;
    // The fill: the units stay in netlist order, spread evenly over the LABs; moves fill no LAB
    // beyond that (a LAB filled to the brim runs short of LAB lines and its outputs of wire tracks).
    // On a device larger than the design needs (every small design, a grown device) the LABs still
    // take the fill of a sized device: an average of one or two would keep every register apart
    // from the LUTs it feeds.
    size_t per_lab = (m_units.size() + m_labs.size() - 1) / std::max<size_t>(1, m_labs.size());
    per_lab = std::max<size_t>(per_lab, options.max_lab_fill > 0 ? static_cast<size_t>(options.max_lab_fill)
                                                                 : static_cast<size_t>(DEV_SIZED_LAB_FILL));
    per_lab = std::clamp<size_t>(per_lab, 1, DEV_ALMS_PER_LAB);
    // The LABs in the order of the fill and, after a global placement, the position in it where
    // each unit's search for a LAB starts (its LAB of the global placement); else each search
    // starts where the last one ended.
    std::vector<int> lab_order(m_labs.size());
    std::iota(lab_order.begin(), lab_order.end(), 0);
    std::vector<size_t> unit_start;
    const long long units = static_cast<long long>(m_units.size());
    // The progress of the whole placement, counted in logic modules: the first fill, then each
    // improving pass.
    GEN_PROGRESS progress("placement", units * (std::max(options.passes, 0) + 1),
                          m_units.size() >= PROGRESS_LARGE_UNITS);
    if (m_global)
        global_place(static_cast<int>(per_lab), lab_order, unit_start);
    size_t pos = 0;
    for (size_t u = 0; u < m_units.size(); ++u) {
        if (!unit_start.empty())
            pos = unit_start[u];
        size_t tries = 0;
        while (tries < m_labs.size() &&
               (DEV_ALMS_PER_LAB - m_labs[lab_order[pos]].free >= static_cast<int>(per_lab) ||
                !lab_accepts(m_labs[lab_order[pos]], static_cast<int>(u), -1))) {
            pos = (pos + 1) % m_labs.size();
            ++tries;
        }
        if (tries == m_labs.size()) { // fill up to the brim before giving up
            per_lab = DEV_ALMS_PER_LAB;
            tries = 0;
            while (tries < m_labs.size() && (m_labs[lab_order[pos]].free == 0 ||
                                             !lab_accepts(m_labs[lab_order[pos]], static_cast<int>(u), -1))) {
                pos = (pos + 1) % m_labs.size();
                ++tries;
            }
            if (tries == m_labs.size()) {
                error = "no LAB can take the clocks and control signals of logic module " + std::to_string(u);
                return false;
            }
        }
        const int lab = lab_order[pos];
        int slot = 0;
        while (m_labs[lab].units[slot] >= 0)
            ++slot;
        lab_add(lab, slot, static_cast<int>(u));
    }
    m_fill_cap = static_cast<int>(per_lab);
    const bool trace = MSG_D("place").is_enabled();
    if (trace)
        msg_local_debug("place", 1, "start%s: wire length %lld", m_global ? " (global placement)" : "",
                        fit_placement_hpwl(m_nl, m_out));
    progress.update(units);
    for (int pass = 0; pass < options.passes; ++pass) {
        improve_units(progress, units * (pass + 1));
        if (trace)
            msg_local_debug("place", 1, "pass %d: wire length %lld", pass, fit_placement_hpwl(m_nl, m_out));
        if (pass + 1 < options.passes || pass == 0) {
            if (!place_site_cells(FIT_IO_IN, pads, false, error) || !place_site_cells(FIT_RAM, rams, false, error) ||
                !place_site_cells(FIT_DSP, dsps, false, error) ||
                !place_site_cells(FIT_LUTRAM, lutram_sites, false, error))
                return false;
        }
    }

    // Final sites, clock muxes and figures.
    for (const auto &lab : m_labs)
        m_out.labs_used += lab.free < DEV_ALMS_PER_LAB;
    m_out.labs_used += static_cast<int>(lutram_sites.size()) + m_chain_labs;
    for (size_t c = 0; c < m_nl.cells().size(); ++c) {
        const FIT_CELL &cell = m_nl.cells()[c];
        FIT_CELL_LOC &loc = m_out.cells[c];
        if (cell.kind == FIT_LUT || cell.kind == FIT_FF) {
            loc.site = m_place->get_gid(cell.kind == FIT_LUT ? DEV_ELEMENT_LCELL : DEV_ELEMENT_LAB_FF, loc.x, loc.y, loc.z);
            if (cell.kind == FIT_FF && m_chain_cell[c]) {
                loc.clock_mux = m_chain_clock_mux[c];
            } else if (cell.kind == FIT_FF) {
                const LAB &lab = m_labs[m_units[m_cell_unit[c]].lab];
                int clk = cell.input_nets[FIT_FF_CLOCK_INPUT];
                for (int k = 0; k < DEV_LAB_NUM_CLOCKS; ++k)
                    if (clk >= 0 && lab.clock[k] == clk)
                        loc.clock_mux = k;
            }
        } else if ((cell.kind == FIT_RAM || cell.kind == FIT_LUTRAM || cell.kind == FIT_DSP) && cell.num_inputs > FIT_RAM_CLOCK_INPUT &&
                   cell.input_nets[FIT_RAM_CLOCK_INPUT] >= 0) {
            loc.clock_mux = 0;
        }
    }
    m_out.hpwl = fit_placement_hpwl(m_nl, m_out);
    progress.update(units * (std::max(options.passes, 0) + 1));
    return true;
}

} // namespace

bool fit_place(const FIT_NETLIST &netlist, const DEV_DEVICE &device, const FIT_PLACE_OPTIONS &options,
               FIT_PLACEMENT &placement, std::string &error)
{
    PLACER placer(netlist, device, placement);
    return placer.run(options, error);
}

long long fit_placement_hpwl(const FIT_NETLIST &netlist, const FIT_PLACEMENT &placement)
{
    long long total = 0;
    for (const auto &net : netlist.nets()) {
        if (net.is_clock)
            continue;
        int x0 = INT_MAX, x1 = INT_MIN, y0 = INT_MAX, y1 = INT_MIN;
        auto add = [&](int cell) {
            const FIT_CELL_LOC &l = placement.cells[cell];
            x0 = std::min(x0, l.x);
            x1 = std::max(x1, l.x);
            y0 = std::min(y0, l.y);
            y1 = std::max(y1, l.y);
        };
        add(net.driver_cell);
        for (const auto &s : net.sinks)
            add(s.cell);
        if (x0 <= x1)
            total += (x1 - x0) + (y1 - y0);
    }
    return total;
}

std::string fit_check_placement(const FIT_NETLIST &netlist, const DEV_DEVICE &device, const FIT_PLACEMENT &placement)
{
    const DYGR_PLACE_INFO *place = device.get_die_info()->get_place_info();
    if (placement.cells.size() != netlist.cells().size())
        return "placement size differs from the netlist";
    std::vector<int> used(place->get_num_sites(), -1);
    std::map<std::pair<int, int>, std::vector<int>> lab_clocks;
    std::map<std::tuple<int, int, int, int>, int> lab_controls; // (x, y, line kind, signal) -> flip-flops
    std::set<std::pair<int, int>> lutram_labs, logic_labs;
    // Each carry chain down consecutive LUT positions and on into the LAB below, the registers
    // on it in the carry slots of the LABs it leaves.
    std::vector<char> on_chain(netlist.cells().size(), 0), in_carry_slot(netlist.cells().size(), 0);
    for (size_t ci = 0; ci < netlist.carry_chains().size(); ++ci) {
        const auto &chain = netlist.carry_chains()[ci];
        const FIT_CELL_LOC &first = placement.cells[chain.front()];
        const int start = first.z / fit_carry_z(1); // the LUT position the chain starts from
        for (size_t k = 0; k < chain.size(); ++k) {
            const FIT_CELL_LOC &loc = placement.cells[chain[k]];
            const int i = start + static_cast<int>(k);
            if (loc.x != first.x || loc.y != first.y - fit_carry_lab_offset(i) + fit_carry_lab_offset(start) ||
                loc.z != fit_carry_z(i))
                return "carry chain cell '" + netlist.cells()[chain[k]].name + "' is not where its chain runs";
            on_chain[chain[k]] = 1;
        }
        for (const auto &[k, ff] : netlist.carry_slot_registers(ci)) {
            const FIT_CELL_LOC &cell = placement.cells[chain[k]], &loc = placement.cells[ff];
            if (cell.z != fit_carry_z(FIT_CARRY_CELLS_PER_LAB - 1) || loc.x != cell.x || loc.y != cell.y ||
                loc.z != DEV_LAB_CARRY_Z)
                return "register '" + netlist.cells()[ff].name + "' is not in the carry slot where its chain leaves a LAB";
            in_carry_slot[ff] = 1;
        }
    }
    for (size_t c = 0; c < netlist.cells().size(); ++c) {
        const FIT_CELL &cell = netlist.cells()[c];
        const FIT_CELL_LOC &loc = placement.cells[c];
        const DYGR_PLACE_ELEMENT *e = place->get_place_element(loc.site);
        if (!e)
            return "cell '" + cell.name + "' has no site";
        if (e->x != loc.x || e->y != loc.y || e->z != loc.z)
            return "cell '" + cell.name + "' coordinates differ from its site";
        if (used[loc.site] >= 0)
            return "cells '" + netlist.cells()[used[loc.site]].name + "' and '" + cell.name + "' share a site";
        used[loc.site] = static_cast<int>(c);
        DEV_ELEMENT_ENUM want = cell.kind == FIT_LUT || cell.kind == FIT_LUTRAM ? DEV_ELEMENT_LCELL
                                : cell.kind == FIT_FF  ? DEV_ELEMENT_LAB_FF
                                : cell.kind == FIT_RAM ? DEV_ELEMENT_RAM_BLOCK
                                : cell.kind == FIT_DSP ? DEV_ELEMENT_DSP_BLOCK
                                                       : DEV_ELEMENT_IO_PAD;
        if (e->kind != want)
            return "cell '" + cell.name + "' sits on a site of another kind";
        int zo = loc.z % DEV_POSITIONS_PER_ALM;
        if (cell.kind == FIT_LUTRAM) {
            if (loc.z != 0)
                return "LUTRAM '" + cell.name + "' does not take its LAB from the first position";
            lutram_labs.insert({loc.x, loc.y});
        }
        if (cell.kind == FIT_LUT || cell.kind == FIT_FF)
            logic_labs.insert({loc.x, loc.y});
        if (cell.kind == FIT_LUT && !on_chain[c] && (zo != 0 || loc.z >= DEV_ALMS_PER_LAB * DEV_POSITIONS_PER_ALM))
            return "LUT '" + cell.name + "' is not on a LUT position of a logic module";
        if (cell.kind == FIT_FF) {
            if (!in_carry_slot[c] && ((zo != 1 && zo != 4) || loc.z >= DEV_ALMS_PER_LAB * DEV_POSITIONS_PER_ALM))
                return "flip-flop '" + cell.name + "' is not on a flip-flop position the fitter uses";
            int clk = cell.input_nets[FIT_FF_CLOCK_INPUT];
            if (clk >= 0) {
                if (loc.clock_mux < 0 || loc.clock_mux >= DEV_LAB_NUM_CLOCKS)
                    return "flip-flop '" + cell.name + "' has no clock mux";
                auto &clocks = lab_clocks[{loc.x, loc.y}];
                clocks.resize(DEV_LAB_NUM_CLOCKS, -1);
                if (clocks[loc.clock_mux] >= 0 && clocks[loc.clock_mux] != clk)
                    return "two clocks share a clock mux of LAB X" + std::to_string(loc.x) + " Y" + std::to_string(loc.y);
                clocks[loc.clock_mux] = clk;
            }
            for (int k = 0; k < FIT_LINE_KINDS; ++k)
                if (const int sig = netlist.control_signal(static_cast<int>(c), k); sig >= 0)
                    ++lab_controls[{loc.x, loc.y, k, sig}];
        }
    }
    // Every control signal on lines of its LAB.
    std::map<std::tuple<int, int, int>, int> lines;
    for (const auto &[key, ffs] : lab_controls) {
        const auto [x, y, k, sig] = key;
        int &n = lines[{x, y, k}];
        n += fit_lab_lines_for(k, device.get_shape().family, ffs);
        if (n > fit_lab_line_limit(k))
            return "LAB X" + std::to_string(x) + " Y" + std::to_string(y) + " has more " +
                   (k == FIT_LINE_ENA ? "clock-enable" : k == FIT_LINE_SCLR ? "synchronous-clear" : "asynchronous-clear") +
                   " signals than lines (" + std::to_string(fit_lab_line_limit(k)) + ")";
    }
    for (const auto &[x, y] : lutram_labs)
        if (logic_labs.count({x, y}))
            return "LAB X" + std::to_string(x) + " Y" + std::to_string(y) + " holds a LUTRAM and logic";
    return "";
}
