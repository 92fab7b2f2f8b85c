// Small hand-built timing netlists with their constraints, and a brute-force reference that
// enumerates every clock path and every data path to compute slacks. Shared by the timing
// analysis tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/tdb/tdb_manager.h"
#include "host/timing/tdc/tdc_accessories.h"
#include "host/timing/tdc/tdc_constraints.h"

namespace sta_test {

// source names the port the clock enters by; rise and fall are the times of its edges within a
// period.
struct CLOCK
{
    std::string name, source;
    int period, rise, fall; // ps
};
// An input row becomes a launch at its port, an output row a capture, both timed against the
// rising edge of the named clock.
struct IO
{
    bool input;
    std::string port, clock;
    int max, min; // ps
};
// Fill at most one of clock and node on each side: ORACLE accepts a match on either, while
// make_sdc would write two -from or two -to options. A multicycle with setup set gives the setup
// multiplier; one with hold alone gives the hold multiplier.
struct EXC
{
    bool false_path;
    std::string from_clock, to_clock, from_node, to_node; // empty: any
    bool setup = true, hold = true;
    int mult = 1;
};
struct UNC
{
    std::string from, to; // empty: any
    bool setup, hold;
    int value;
};

// Holds the same constraints twice: the rows are what ORACLE reads, the sdc text is for the
// analysis. After changing a row, call make_sdc again or the two disagree.
struct DESIGN
{
    std::vector<CLOCK> clocks;
    std::vector<IO> ios;
    std::vector<EXC> excs;
    std::vector<UNC> uncs;
    std::string sdc; // the same constraints as SDC text

    // Three decimals keep single picoseconds: 50 gives "0.050".
    static std::string ns(int ps)
    {
        char b[32];
        std::snprintf(b, sizeof b, "%.3f", ps / 1000.0);
        return b;
    }
    void make_sdc()
    {
        // Starting from empty lets a design be extended and written again, as build_three_clock
        // does, without repeating the earlier commands.
        sdc.clear();
        // Clock B becomes: create_clock -name B -period 8.000 -waveform {0.000 4.000} [get_ports
        // {clk_b}].
        for (auto &c : clocks)
            sdc += "create_clock -name " + c.name + " -period " + ns(c.period) + " -waveform {" + ns(c.rise) + " " +
                   ns(c.fall) + "} [get_ports {" + c.source + "}]\n";
        for (auto &io : ios) {
            std::string cmd = io.input ? "set_input_delay" : "set_output_delay";
            sdc += cmd + " -clock " + io.clock + " -max " + ns(io.max) + " [get_ports {" + io.port + "}]\n";
            sdc += cmd + " -clock " + io.clock + " -min " + ns(io.min) + " [get_ports {" + io.port + "}]\n";
        }
        for (auto &u : uncs) {
            sdc += "set_clock_uncertainty";
            // A flag is written when exactly one of the two is set; with both set it is left out
            // and the value applies to setup and hold alike.
            if (u.setup && !u.hold)
                sdc += " -setup";
            if (u.hold && !u.setup)
                sdc += " -hold";
            if (!u.from.empty())
                sdc += " -from [get_clocks " + u.from + "]";
            if (!u.to.empty())
                sdc += " -to [get_clocks " + u.to + "]";
            sdc += " " + ns(u.value) + "\n";
        }
        for (auto &e : excs) {
            // The multicycle between the two A registers becomes: set_multicycle_path -setup -from
            // [get_pins ra1] -to [get_pins ra2] 2.
            sdc += e.false_path ? "set_false_path" : "set_multicycle_path";
            if (e.setup && !e.hold)
                sdc += " -setup";
            if (e.hold && !e.setup)
                sdc += " -hold";
            if (!e.from_clock.empty())
                sdc += " -from [get_clocks " + e.from_clock + "]";
            if (!e.from_node.empty())
                sdc += " -from [get_pins " + e.from_node + "]";
            if (!e.to_clock.empty())
                sdc += " -to [get_clocks " + e.to_clock + "]";
            if (!e.to_node.empty())
                sdc += " -to [get_pins " + e.to_node + "]";
            if (!e.false_path)
                sdc += " " + std::to_string(e.mult);
            sdc += "\n";
        }
    }
};

// Builds netlists into the process's timing-netlist manager with two corners loaded; the second
// corner's delays are the first's times 7/10.
class BUILDER
{
public:
    TDB_NETLIST *nl;
    TDB_CORNER *c0, *c1;
    // The netlist is created through the process-wide manager and is not freed here. The order of
    // the two models matters, since edge() scales the delays of c1.
    BUILDER()
    {
        nl = TDB_MANAGER::get()->create_tdb_netlist();
        c0 = nl->get_corner_manager().load_timing_model(TDB_TIMING_MODEL::create_default_timing_model(0));
        c1 = nl->get_corner_manager().load_timing_model(TDB_TIMING_MODEL::create_default_timing_model(1));
    }
    TDB_NODE *port(const std::string &n) { return nl->create_node(n, TDB_NODE_FLAG_PIN, TDB_STA_TYPE_KEEPER); }
    // Setup, hold and clock-to-output times are the same in both corners; the 7/10 scaling applies
    // to edges alone.
    TDB_NODE *reg(const std::string &n, int tsu = 0, int th = 0, int tco = 0)
    {
        TDB_NODE *r = nl->create_node(n, TDB_NODE_FLAG_REGISTER, TDB_STA_TYPE_KEEPER);
        for (TDB_CORNER *c : {c0, c1}) {
            r->set_micro_delay(TDB_MICRO_TSU, tsu, c);
            r->set_micro_delay(TDB_MICRO_TH, th, c);
            r->set_micro_delay(TDB_MICRO_TCO, tco, c);
        }
        return r;
    }
    TDB_NODE *comb(const std::string &n) { return nl->create_node(n, 0, TDB_STA_TYPE_OUTPUT_TERM); }
    TDB_NODE *get(const std::string &n) { return nl->find_node_by_name(n); }
    // Both nodes must exist already, because they are looked up by name.
    TDB_EDGE *edge(const std::string &s, const std::string &d, uint32_t kind, int maxr, int minr, int maxf, int minf,
                   CDB_UNATENESS_ENUM u = CDB_UNATENESS_POSITIVE)
    {
        TDB_EDGE *e = nl->create_edge_internal(get(s), get(d), kind);
        e->set_unateness(u);
        e->set_4_delays(maxr, minr, maxf, minf, c0);
        // Integer division drops the fraction: the clock edge clk_a to bufa has falling delays 305
        // and 252 in the first corner, 213 and 176 here.
        e->set_4_delays(maxr * 7 / 10, minr * 7 / 10, maxf * 7 / 10, minf * 7 / 10, c1);
        return e;
    }
    // The destination decides the edge type: synchronous data into a register, combinational
    // otherwise. Falling delays are slightly larger than rising ones, 707 and 503 against 700 and
    // 500 for in1 to g1, so a mix-up of transitions changes the slack.
    TDB_EDGE *data(const std::string &s, const std::string &d, int dmax, int dmin,
                   CDB_UNATENESS_ENUM u = CDB_UNATENESS_POSITIVE)
    {
        TDB_NODE *dst = get(d);
        return edge(s, d, dst->is_reg_or_latch() ? TDB_EDGE_FANIN_TYPE_SYNCH : TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB,
                    dmax, dmin, dmax + 7, dmin + 3, u);
    }
    // As data(), but an edge into a register is typed as its clock input, which is how ORACLE
    // tells clock arrivals from data arrivals.
    TDB_EDGE *clock(const std::string &s, const std::string &d, int dmax, int dmin,
                    CDB_UNATENESS_ENUM u = CDB_UNATENESS_POSITIVE)
    {
        TDB_NODE *dst = get(d);
        return edge(s, d, dst->is_reg_or_latch() ? TDB_EDGE_FANIN_TYPE_CLOCK : TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB,
                    dmax, dmin, dmax + 5, dmin + 2, u);
    }
};

// Two clocks A (10 ns) and B (8 ns), a falling-edge register on B, cross-clock paths both ways,
// I/O delays, a false path B -> A, a multicycle path between two A registers, uncertainties.
inline DESIGN build_two_clock(BUILDER &b)
{
    // All nodes come before the first edge, since edges find their ends by name.
    for (auto n : {"clk_a", "clk_b", "in1", "in2", "out1"})
        b.port(n);
    // The numbers are setup, hold and clock-to-output time in ps; a register without them has
    // zeros.
    b.reg("ra1", 30, 20, 60);
    b.reg("ra2", 40, 10, 50);
    b.reg("ra3");
    b.reg("rb1", 25, 15, 40);
    b.reg("rb2");
    b.reg("rbn", 20, 5, 30);
    for (auto n : {"bufa", "bufb", "invb", "g1", "g2", "g3", "g4", "g5", "g6", "g7"})
        b.comb(n);
    b.clock("clk_a", "bufa", 300, 250);
    b.clock("bufa", "ra1", 120, 100);
    b.clock("bufa", "ra2", 180, 150);
    b.clock("bufa", "ra3", 90, 80);
    b.clock("clk_b", "bufb", 200, 180);
    b.clock("bufb", "rb1", 100, 90);
    b.clock("bufb", "rb2", 140, 120);
    // The inverting edge means that rbn sees a rising clock when clk_b falls, so it captures at
    // 4000 ps into the period of B.
    b.clock("clk_b", "invb", 150, 130, CDB_UNATENESS_NEGATIVE);
    b.clock("invb", "rbn", 60, 50);
    b.data("in1", "g1", 700, 500);
    b.data("g1", "ra1", 200, 150);
    b.data("ra1", "g2", 1500, 1200);
    b.data("g2", "g3", 4000, 3000);
    b.data("g3", "ra2", 6000, 4500);
    b.data("g2", "g4", 2500, 2000, CDB_UNATENESS_NEGATIVE);
    b.data("g4", "rb1", 1800, 1400);
    b.data("rb1", "g5", 2200, 1700);
    b.data("in2", "g5", 900, 800);
    b.data("g5", "ra3", 1000, 900);
    b.data("rb1", "rbn", 3500, 3000);
    // Non-unate: either transition at ra3 can cause both at g7, so each path through here counts
    // for rising and falling.
    b.data("ra3", "g7", 800, 600, CDB_UNATENESS_NON_UNATE);
    b.data("g7", "rb2", 5000, 4000);
    b.data("ra2", "g6", 1200, 900);
    b.data("rb2", "g6", 700, 500);
    b.data("g6", "out1", 400, 300);
    b.data("g3", "g6", 300, 200);
    DESIGN d;
    d.clocks = {{"A", "clk_a", 10000, 0, 5000}, {"B", "clk_b", 8000, 0, 4000}};
    d.ios = {{true, "in1", "A", 200, 100}, {true, "in2", "B", 300, 100}, {false, "out1", "A", 100, 50}};
    // The false path goes by clock, so it also covers in2 to ra3 and rb2 to out1, whose port
    // delays refer to B and A. The multicycle is for setup alone, which leaves the hold
    // requirement of ra1 to ra2 at 10000 ps.
    d.excs = {{true, "B", "A", "", ""}, {false, "", "", "ra1", "ra2", true, false, 2}};
    // 50 ps on setup from A to B, and 20 ps on hold into A from whichever clock.
    d.uncs = {{"A", "B", true, false, 50}, {"", "A", false, true, 20}};
    d.make_sdc();
    return d;
}

// Three clocks: adds C (5 ns, waveform 1..3 ns) with paths C -> A, A -> C and C -> C, a
// multicycle with hold, and a false path by node.
inline DESIGN build_three_clock(BUILDER &b)
{
    DESIGN d = build_two_clock(b);
    b.port("clk_c");
    b.reg("rc1", 10, 10, 20);
    b.reg("rc2", 15, 5, 25);
    b.comb("bufc");
    b.comb("g8");
    b.comb("g9");
    b.clock("clk_c", "bufc", 100, 90);
    b.clock("bufc", "rc1", 50, 40);
    b.clock("bufc", "rc2", 70, 60);
    b.data("rc1", "g8", 900, 700);
    b.data("g8", "rc2", 2500, 2100);
    b.data("g8", "g9", 600, 500);
    b.data("g9", "ra1", 400, 300);
    b.data("ra2", "g9", 1100, 800, CDB_UNATENESS_NEGATIVE);
    b.data("g9", "rc1", 300, 200);
    b.data("rb2", "rc2", 1500, 1300);
    d.clocks.push_back({"C", "clk_c", 5000, 1000, 3000});
    // With setup 3 and hold 1, C to C gets a setup requirement of 15000 ps and a hold requirement
    // of 5000 ps; a hold multiplier of 2 would bring the latter to 0.
    d.excs.push_back({false, "C", "C", "", "", true, false, 3});
    d.excs.push_back({false, "C", "C", "", "", false, true, 1});
    d.excs.push_back({true, "", "", "rb2", "rc2"});
    d.uncs.push_back({"C", "", true, true, 30});
    // The text made by build_two_clock lacks the rows added above.
    d.make_sdc();
    return d;
}

// Group key of a slack: setup?, source clock, destination clock, inverted flags, requirement.
using KEY = std::tuple<bool, int, int, bool, bool, int>;
using SLACKS = std::map<KEY, int64_t>;

// Brute-force reference: every clock path, every data path, slacks per edge and per node.
class ORACLE
{
public:
    // Keyed by edge id and node id. An edge or node whose paths are all cut by false paths has no
    // entry.
    std::map<int, SLACKS> edge, node;

    // Does the whole calculation at construction. The corners share the result maps, so each slack
    // kept is the worst over the corners given.
    ORACLE(const TDB_NETLIST &nl, const DESIGN &d, const std::vector<const TDB_CORNER *> &corners) : m_nl(nl), m_d(d)
    {
        for (auto *c : corners)
            run(c);
    }

private:
    const TDB_NETLIST &m_nl;
    const DESIGN &m_d;

    // ins_max and ins_min are the latest and earliest clock arrival at the register; inv says that
    // the falling edge of the source triggers it.
    struct REG_CLOCK
    {
        int clock;
        bool inv;
        int64_t ins_max, ins_min;
    };

    // The position in the clock list serves as clock number in KEY and as index into m_d.clocks,
    // so a port delay must name a clock that exists.
    int clock_id(const std::string &n) const
    {
        for (size_t i = 0; i < m_d.clocks.size(); ++i)
            if (m_d.clocks[i].name == n)
                return static_cast<int>(i);
        return -1;
    }
    std::string name(const TDB_NODE *n) const { return n->get_name(); }
    // t is the transition at the edge's far end, 0 for rising and 1 for falling.
    static int64_t dl(const TDB_EDGE *e, const TDB_CORNER *c, bool max, int t)
    {
        return e->get_delay(max ? TDB_MAX : TDB_MIN, t == 0 ? TDB_RISE : TDB_FALL, c);
    }
    // Transitions that can leave an edge when t enters it: the same, the opposite, or both when
    // the edge is neither positive nor negative.
    static std::vector<int> outs(CDB_UNATENESS_ENUM u, int t)
    {
        if (u == CDB_UNATENESS_POSITIVE)
            return {t};
        if (u == CDB_UNATENESS_NEGATIVE)
            return {1 - t};
        return {0, 1};
    }

    // Setup and hold requirements from the clock edges, with the multicycles of the path.
    void requirement(int ls, bool linv, int cd, bool cinv, int ns, int nh, int64_t &setup, int64_t &hold) const
    {
        const CLOCK &a = m_d.clocks[ls], &b = m_d.clocks[cd];
        int64_t ta = a.period, tb = b.period;
        int64_t oa = linv ? a.fall : a.rise, ob = cinv ? b.fall : b.rise;
        // The pattern of launch and capture edges repeats after the least common multiple of the
        // periods: 40000 ps for A to B, which gives four launches.
        int64_t horizon = std::lcm(ta, tb);
        setup = INT64_MAX;
        hold = INT64_MIN;
        for (int64_t l = oa; l < oa + horizon; l += ta) {
            // Starts ten periods early and steps to the first capture edge strictly after the
            // launch, so edges at the same time count a full period. From A to B the distances are
            // 8000, 6000, 4000 and 2000 ps, so the setup requirement is 2000.
            int64_t c = ob - 10 * tb;
            while (c <= l)
                c += tb;
            c += (ns - 1) * tb;
            setup = std::min(setup, c - l);
            // Two hold conditions, the tighter one winning: data must not reach the capture edge
            // before the setup one, and data of the next launch must not reach the setup edge
            // itself. Each hold multiplier moves both back by one capture period. From A to B the
            // result is 0.
            int64_t hc = c - tb - nh * tb;
            hold = std::max(hold, std::max(hc - l, (c - nh * tb) - (l + ta)));
        }
    }

    void run(const TDB_CORNER *corner)
    {
        const int n = m_nl.get_node_count();
        // Clocks at registers: enumerate every clock path from each source, for both source edges.
        std::map<int, std::vector<REG_CLOCK>> regclk;
        for (size_t k = 0; k < m_d.clocks.size(); ++k) {
            const TDB_NODE *src = m_nl.find_node_by_name(m_d.clocks[k].source);
            std::map<int, std::vector<std::pair<int64_t, int64_t>>> arrivals[2]; // [src edge][reg] -> (max, min)
            for (int e = 0; e < 2; ++e) {
                // Each entry is a node, the transition there, and the latest and earliest delay
                // since the clock source.
                std::vector<std::tuple<const TDB_NODE *, int, int64_t, int64_t>> stack{{src, e, 0, 0}};
                while (!stack.empty()) {
                    auto [v, t, mx, mn] = stack.back();
                    stack.pop_back();
                    for (auto it = v->begin_fanout(); it != v->end_fanout(); ++it) {
                        const TDB_NODE *w = it->get_dst_node();
                        for (int t2 : outs(it->get_unateness(), t)) {
                            int64_t mx2 = mx + dl(*it, corner, true, t2), mn2 = mn + dl(*it, corner, false, t2);
                            if (w->is_reg()) {
                                // Registers are taken to trigger on a rising edge at their clock
                                // input, so an arrival with t2 of 1 is dropped. Clock paths end at
                                // registers and do not run on through ports.
                                if (it->get_fanin_type() == TDB_EDGE_FANIN_TYPE_CLOCK && t2 == 0)
                                    arrivals[e][w->get_id()].push_back({mx2, mn2});
                            } else if (!w->is_pin()) {
                                stack.emplace_back(w, t2, mx2, mn2);
                            }
                        }
                    }
                }
            }
            std::set<int> regs;
            for (int e = 0; e < 2; ++e)
                for (auto &[r, v] : arrivals[e])
                    regs.insert(r);
            for (int r : regs) {
                // The rising source edge is preferred; the falling one is used when no rising edge
                // reaches the register. In the first corner rbn gets inv true, latest arrival 150
                // + 60 = 210 and earliest 130 + 50 = 180.
                int e = arrivals[0].count(r) ? 0 : 1;
                int64_t mx = INT64_MIN, mn = INT64_MAX;
                for (auto &[a, b] : arrivals[e][r]) {
                    mx = std::max(mx, a);
                    mn = std::min(mn, b);
                }
                regclk[r].push_back({static_cast<int>(k), e == 1, mx, mn});
            }
        }
        // A register delay that was never given reads as TDB_ILLEGAL_DELAY and must count as zero
        // instead of entering the sums.
        auto micro = [&](const TDB_NODE *r, TDB_REGISTER_MICRO_DELAY w) {
            int32_t v = r->get_micro_delay(w, corner);
            return v == TDB_ILLEGAL_DELAY ? 0 : v;
        };
        // Launches.
        struct LAUNCH
        {
            int clock;
            bool inv;
            int64_t amax, amin;
        };
        for (int s = 0; s < n; ++s) {
            // Ids without a live node give null and are passed over; combinational nodes are
            // skipped because paths start at ports and registers.
            const TDB_NODE *sn = m_nl.get_live_node(s);
            if (!sn || !sn->is_keeper())
                continue;
            std::vector<LAUNCH> launches;
            // A register launches once per clock that reaches it, after its clock arrival plus
            // clock-to-output time. For ra1 in the first corner that is 300 + 120 + 60 = 480 at
            // the latest and 250 + 100 + 60 = 410 at the earliest.
            for (auto &rc : regclk[s])
                launches.push_back({rc.clock, rc.inv, rc.ins_max + micro(sn, TDB_MICRO_TCO),
                                    rc.ins_min + micro(sn, TDB_MICRO_TCO)});
            for (auto &io : m_d.ios)
                if (io.input && io.port == name(sn))
                    launches.push_back({clock_id(io.clock), false, io.max, io.min});
            for (auto &l : launches)
                for (int t0 = 0; t0 < 2; ++t0)
                    walk(corner, sn, l.clock, l.inv, l.amax, l.amin, t0, regclk, {}, {s});
        }
    }

    // Follows the paths from one launch with an explicit stack, and each frame carries its own
    // copy of the edges and nodes passed, so branches don't disturb each other. Combinational
    // loops would never end, and the work grows with the number of paths, so netlists must be
    // small and acyclic between keepers.
    void walk(const TDB_CORNER *corner, const TDB_NODE *start, int ls, bool linv, int64_t amax, int64_t amin, int t0,
              std::map<int, std::vector<REG_CLOCK>> &regclk, std::vector<const TDB_EDGE *> edges,
              std::vector<int> nodes)
    {
        // Depth-first over every path; (max sum, min sum) follow the transition of each edge.
        struct FRAME
        {
            const TDB_NODE *v;
            int t;
            int64_t mx, mn;
            std::vector<const TDB_EDGE *> edges;
            std::vector<int> nodes;
        };
        std::vector<FRAME> stack{{start, t0, amax, amin, edges, nodes}};
        while (!stack.empty()) {
            FRAME f = stack.back();
            stack.pop_back();
            for (auto it = f.v->begin_fanout(); it != f.v->end_fanout(); ++it) {
                const TDB_NODE *w = it->get_dst_node();
                // An edge into a register's clock input is no data path and was dealt with in
                // run().
                if (w->is_reg() && it->get_fanin_type() != TDB_EDGE_FANIN_TYPE_SYNCH)
                    continue;
                for (int t2 : outs(it->get_unateness(), f.t)) {
                    FRAME g{w, t2, f.mx + dl(*it, corner, true, t2), f.mn + dl(*it, corner, false, t2), f.edges, f.nodes};
                    g.edges.push_back(*it);
                    g.nodes.push_back(w->get_id());
                    // Ports and registers end a path; beyond a register a new one starts with its
                    // own launch.
                    if (w->is_keeper())
                        end_path(corner, start, w, ls, linv, g.mx, g.mn, regclk, g.edges, g.nodes);
                    else
                        stack.push_back(g);
                }
            }
        }
    }

    void end_path(const TDB_CORNER *corner, const TDB_NODE *start, const TDB_NODE *end, int ls, bool linv, int64_t amax,
                  int64_t amin, std::map<int, std::vector<REG_CLOCK>> &regclk, const std::vector<const TDB_EDGE *> &edges,
                  const std::vector<int> &nodes)
    {
        // rs is added to the setup requirement and rh to the hold requirement, which puts
        // registers and output ports in one form.
        struct CAPTURE
        {
            int clock;
            bool inv;
            int64_t rs, rh;
        };
        std::vector<CAPTURE> caps;
        for (auto &rc : regclk[end->get_id()]) {
            int32_t tsu = end->get_micro_delay(TDB_MICRO_TSU, corner), th = end->get_micro_delay(TDB_MICRO_TH, corner);
            // Each check takes the worse clock arrival: the earliest capture for setup, the latest
            // for hold. For ra2 in the first corner, rs = 400 - 40 = 360 and rh = 480 + 10 = 490.
            caps.push_back({rc.clock, rc.inv, rc.ins_min - tsu, rc.ins_max + th});
        }
        for (auto &io : m_d.ios)
            if (!io.input && io.port == end->get_name())
                caps.push_back({clock_id(io.clock), false, -io.max, -io.min});
        // One path is judged separately against each clock that captures at its end.
        for (auto &c : caps) {
            const std::string &lsn = m_d.clocks[ls].name, &cdn = m_d.clocks[c.clock].name;
            bool fp_setup = false, fp_hold = false;
            int ns = 1, nh = 0;
            for (auto &x : m_d.excs) {
                // An exception with neither clock nor node on a side matches anything there;
                // otherwise one of the two names must fit.
                bool from = (x.from_clock.empty() && x.from_node.empty()) || x.from_clock == lsn ||
                            x.from_node == start->get_name();
                bool to = (x.to_clock.empty() && x.to_node.empty()) || x.to_clock == cdn || x.to_node == end->get_name();
                if (!from || !to)
                    continue;
                if (x.false_path) {
                    fp_setup |= x.setup;
                    fp_hold |= x.hold;
                } else if (x.setup) {
                    // When several multicycles match, the last one in the list decides.
                    ns = x.mult;
                } else {
                    nh = x.mult;
                }
            }
            int64_t s, h;
            requirement(ls, linv, c.clock, c.inv, ns, nh, s, h);
            int64_t us = 0, uh = 0;
            int rank_s = -1, rank_h = -1;
            for (auto &u : m_d.uncs) {
                if ((!u.from.empty() && u.from != lsn) || (!u.to.empty() && u.to != cdn))
                    continue;
                // A named destination outweighs a named source, and both together outweigh either;
                // among equals the later row wins. From C to A the hold value is therefore the 20
                // given for A, not the 30 given for C, while setup takes the 30.
                int rank = (u.from.empty() ? 0 : 1) + (u.to.empty() ? 0 : 2);
                if (u.setup && rank >= rank_s)
                    us = u.value, rank_s = rank;
                if (u.hold && rank >= rank_h)
                    uh = u.value, rank_h = rank;
            }
            // For ra1 to ra2 in the first corner the slowest data falls: 480 + 1507 + 4007 + 6007
            // = 12001, so the setup slack is 20000 - 0 + 360 - 12001 = 8359.
            int64_t setup_slack = s - us + c.rs - amax;
            // The fastest data on the same path rises: 410 + 1200 + 3000 + 4500 = 9110, so the
            // hold slack is 9110 - 490 - (10000 + 20) = -1400.
            int64_t hold_slack = amin - c.rh - (h + uh);
            // The requirement goes into the key without the uncertainty, so paths with different
            // multicycles stay in separate groups.
            KEY ks{true, ls, c.clock, linv, c.inv, static_cast<int>(s)};
            KEY kh{false, ls, c.clock, linv, c.inv, static_cast<int>(h)};
            // Keeps the smallest slack of a group, whatever order the paths come in.
            auto put = [](SLACKS &m, const KEY &k, int64_t v) {
                auto it = m.find(k);
                if (it == m.end())
                    m[k] = v;
                else
                    it->second = std::min(it->second, v);
            };
            // The slack of a path counts for each edge and node on it. The false-path tests stand
            // outside the map access, which would otherwise create empty entries.
            for (const TDB_EDGE *e : edges) {
                if (!fp_setup)
                    put(edge[e->get_id()], ks, setup_slack);
                if (!fp_hold)
                    put(edge[e->get_id()], kh, hold_slack);
            }
            for (int v : nodes) {
                if (!fp_setup)
                    put(node[v], ks, setup_slack);
                if (!fp_hold)
                    put(node[v], kh, hold_slack);
            }
        }
    }
};

// Collects what a calculator reports, by the same key.
class COLLECT : public STA_SLACK_CALCULATOR_CALLBACK_BASE
{
public:
    SLACKS slacks;
    std::vector<std::tuple<int, int, int32_t, bool>> calls; // src, dst, requirement, setup
    void on_slack(const STA_SLACK_CALCULATOR_HELPER &h) override
    {
        // The fields must stay in the order ORACLE uses, or equal slacks would land under
        // different keys.
        KEY k{h.is_setup(), h.get_src_clock_id(), h.get_dst_clock_id(), h.is_src_clock_inverted(),
              h.is_dst_clock_inverted(), h.get_latch_minus_launch_time(false, true, 2)};
        auto it = slacks.find(k);
        // The same group may be reported more than once; the smallest slack stays, as in ORACLE.
        if (it == slacks.end())
            slacks[k] = h.compute_slack(2);
        else
            it->second = std::min<int64_t>(it->second, h.compute_slack(2));
        // Unlike slacks, this list gets one entry per callback, so repeated reports remain
        // visible.
        calls.emplace_back(h.get_src_clock_id(), h.get_dst_clock_id(), h.get_latch_minus_launch_time(false, true, 2),
                           h.is_setup());
    }
};

// Fresh timing state for a test: no constraints, no analysis, default corners.
inline void reset_timing_state()
{
    // Constraints, timer and callback belong to the process, so what one test sets would otherwise
    // carry over into the next.
    tdc_get_constraints().clear();
    sta_get_db_mgr()->get_timer()->reset();
    sta_get_db_mgr()->set_analysis_corners({}, {});
    sta_set_tdc_callback_pointer(nullptr);
}

// Applies SDC text through the host's Tcl commands; returns the Tcl result code.
inline int apply_sdc(const std::string &sdc, std::string *result = nullptr)
{
    return tdc_get_accessories()->evaluate_tcl_command(sdc, result);
}

} // namespace sta_test
