// The derived clocks of the device's PLLs (sta_pll_clocks.h).
#include "host/timing/sta/sta_pll_clocks.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <set>
#include <tuple>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "host/timing/tdc/tdc_constraints.h"

namespace {

// Gives each PLL that changes its reference clock a derived clock on its output.
// sta_derive_pll_clocks gathers the PLLs from the netlist, reads their parameters through
// sta_pll_settings, then walks back from each reference input with clocks_reaching to find the one
// master clock, and adds the scaled and shifted clock to the constraints. The set of pending
// output nodes ties the rounds together: a PLL fed by a pending one waits until that clock exists.
// Bad parameters or impossible periods fail the whole call, while a PLL without a single master
// only earns a warning.
struct PLL
{
    const CDB_ATOM_NODE *atom = nullptr;
    int out = -1;    // the timing node of its output clock
    int refclk = -1; // the timing node of its reference clock input
};

// The clocks defined on a node (as a port or a pin of its name).
std::vector<int> clocks_at(const TDB_NETLIST &nl, const TDC_CONSTRAINTS &con, int v)
{
    const TDB_NODE *nd = nl.get_node(v);
    std::string name;
    nd->get_string_name(&nl, name);
    // A clock on both the pin and the port appears twice here; the callers insert into a set or
    // only test for empty.
    std::vector<int> out = con.clocks_on(TDC_OBJECT{TDC_OBJECT::PIN, name});
    if (nd->is_pin())
        for (int k : con.clocks_on(TDC_OBJECT{TDC_OBJECT::PORT, name}))
            out.push_back(k);
    return out;
}

// The clocks that reach a node: those defined at the nearest clock sources up its fan-in
// (through combinational nodes, not through registers). waits: the walk met one of the nodes of
// pending (the output of a PLL whose clock is still to be derived).
std::set<int> clocks_reaching(const TDB_NETLIST &nl, const TDC_CONSTRAINTS &con, int start,
                              const std::set<int> &pending, bool &waits)
{
    waits = false;
    std::set<int> found;
    // Marking nodes when they are queued, not when visited, keeps the walk finite on combinational
    // loops.
    std::set<int> seen = {start};
    std::vector<int> todo = {start};
    while (!todo.empty()) {
        const int v = todo.back();
        todo.pop_back();
        // A pending output stops this branch only. The other branches are still walked, so the
        // returned set can be partial when waits is true.
        if (pending.count(v)) {
            waits = true;
            continue;
        }
        const std::vector<int> here = clocks_at(nl, con, v);
        if (!here.empty()) {
            found.insert(here.begin(), here.end());
            continue;
        }
        const TDB_NODE *nd = nl.get_node(v);
        // The start node is expanded even if it is a keeper, since the question is what drives it;
        // any other keeper ends its branch.
        if (nd->is_keeper() && v != start)
            continue;
        for (auto it = nd->begin_fanin(); it != nd->end_fanin(); ++it)
            if (const TDB_NODE *s = it->get_src_node(); s && !it->is_cut() && seen.insert(s->get_id()).second)
                todo.push_back(s->get_id());
    }
    return found;
}

} // namespace

// A parameter's whole number: a quoted decimal, a Yosys constant of 16 or more bits (binary,
// unsigned), or decimal text.
bool sta_pll_whole_number(std::string v, int64_t limit, int64_t &out)
{
    // Quotes are tested first, so a quoted run of 16 zeros and ones is read as decimal. Unquoted,
    // 0000000000001010 gives 10, while the short text 10 gives ten.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
        v = v.substr(1, v.size() - 2);
    else if (v.size() >= 16 && v.find_first_not_of("01") == std::string::npos) {
        out = 0;
        for (char c : v) {
            out = out * 2 + (c - '0');
            // Checking after every bit stops long constants before they overflow: with a limit of
            // at most INT64_MAX / 4, one more doubling still fits.
            if (out > limit)
                return false;
        }
        return true;
    }
    // Eighteen digits always fit in 64 bits, so strtoll cannot overflow. Signs, spaces and an
    // empty quoted value are refused.
    if (v.empty() || v.size() > 18 || v.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = std::strtoll(v.c_str(), nullptr, 10);
    return out <= limit;
}

bool sta_pll_parameter_changes_clock(const std::string &name, const std::string &value)
{
    const int64_t same = name == "phase_shift" ? 0 : 1;
    if (name != "multiply_by" && name != "divide_by" && name != "phase_shift")
        return false;
    int64_t n = 0;
    // A value that cannot be read counts as a change, so it is not mistaken for the neutral 1 (or
    // 0 for the phase shift).
    return !sta_pll_whole_number(value, INT64_MAX / 4, n) || n != same;
}

bool sta_pll_settings(const CDB_ATOM_NODE &pll, STA_PLL_SETTINGS &out, std::string &error)
{
    // Parameters that are absent keep the defaults set here. On failure the settings may be partly
    // filled and must not be used.
    out = STA_PLL_SETTINGS();
    for (const auto &[key, limit, at] : {std::tuple<const char *, int64_t, int64_t>{"multiply_by", 1000, 1},
                                         {"divide_by", 1000, 1},
                                         {"phase_shift", int64_t(1) << 30, 0}}) {
        const std::string *v = pll.get_param(key);
        if (!v)
            continue;
        int64_t n = 0;
        // The lower bound of 1 for both factors also protects the later division by multiply_by
        // from zero.
        if (!sta_pll_whole_number(*v, limit, n) || n < at) {
            error = std::string("parameter ") + key + " is '" + *v + "' (expected a whole number from " +
                    std::to_string(at) + " to " + std::to_string(limit) + (at == 0 ? " ps" : "") + ")";
            return false;
        }
        if (std::string(key) == "multiply_by")
            out.multiply_by = static_cast<int>(n);
        else if (std::string(key) == "divide_by")
            out.divide_by = static_cast<int>(n);
        else
            out.phase_shift_ps = n;
    }
    return true;
}

bool sta_derive_pll_clocks(const TDB_NETLIST &nl, TDC_CONSTRAINTS &con, std::vector<std::string> &warnings,
                           std::string &error)
{
    // The PLLs, in node order of their output clocks.
    std::map<const CDB_ATOM_NODE *, PLL> by_atom;
    // The map is sorted by address, which can differ between runs; this list keeps the clocks,
    // errors and warnings in a repeatable order.
    std::vector<const CDB_ATOM_NODE *> order;
    for (int i = 0; i < nl.get_node_count(); ++i) {
        const TDB_NODE *nd = nl.get_live_node(i);
        const CDB_ATOM_NODE *a = nd ? nd->get_atom() : nullptr;
        if (!a || !a->is_pll())
            continue;
        PLL &p = by_atom[a];
        if (!p.atom) {
            p.atom = a;
            order.push_back(a);
        }
        if (nd->get_oterm() && p.out < 0)
            p.out = i;
        // The reference clock: the input of that name, else the first input.
        if (const CDB_ATOM_ITERM *t = nd->get_iterm()) {
            const bool named = t->get_pin_name() == "refclk";
            const bool first = !a->iterms().empty() && a->iterms().front() == t;
            // An input named refclk wins wherever it comes in node order; the first input only
            // fills an empty place.
            if (named || (first && p.refclk < 0))
                p.refclk = i;
        }
    }
    // The PLLs whose clock is to be derived: parameters that change it, no clock on the output.
    std::map<const CDB_ATOM_NODE *, STA_PLL_SETTINGS> settings;
    std::set<int> pending; // their output nodes
    for (const CDB_ATOM_NODE *a : order) {
        const PLL &p = by_atom[a];
        if (p.out < 0)
            continue;
        STA_PLL_SETTINGS s;
        if (!sta_pll_settings(*a, s, error)) {
            std::string out_name;
            nl.get_node(p.out)->get_string_name(&nl, out_name);
            error = "PLL '" + out_name + "': " + error;
            return false;
        }
        // A clock already defined on the output takes precedence, and nothing is derived over it.
        if (!s.passes_through() && clocks_at(nl, con, p.out).empty()) {
            settings[a] = s;
            pending.insert(p.out);
        }
    }
    // A PLL whose reference clock comes from another PLL still to be derived waits for it: as many
    // rounds as there are PLLs.
    std::map<const CDB_ATOM_NODE *, std::string> unclocked;
    for (size_t round = 0; round < order.size() && !pending.empty(); ++round) {
        bool derived = false;
        for (const CDB_ATOM_NODE *a : order) {
            const PLL &p = by_atom[a];
            // A PLL without an output node has -1 here, which is never in pending, so it is
            // skipped too.
            if (!pending.count(p.out))
                continue;
            std::string out_name;
            nl.get_node(p.out)->get_string_name(&nl, out_name);
            const STA_PLL_SETTINGS &s = settings[a];
            bool waits = false;
            const std::set<int> masters =
                p.refclk < 0 ? std::set<int>() : clocks_reaching(nl, con, p.refclk, pending, waits);
            // The message is provisional: a later round that derives this clock erases it.
            if (waits || masters.size() != 1) {
                unclocked[a] = "PLL '" + out_name + "': " +
                               (waits || masters.empty() ? std::string("no clock reaches its reference clock")
                                                         : std::to_string(masters.size()) + " clocks reach its reference clock") +
                               ", so its output clock is not derived (define one on it in the SDC)";
                continue;
            }
            const TDC_CLOCK master = *con.get_clock(*masters.begin());
            // Widened before multiplying, as the period times up to 1000 can exceed 32 bits. For
            // example, 10000 ps with divide 2 and multiply 4 gives 20000 / 4 = 5000 ps; with
            // divide 1 and multiply 3 it is refused, as 10000 / 3 is not whole.
            const int64_t scaled = int64_t(master.period_ps) * s.divide_by;
            if (scaled % s.multiply_by != 0 || scaled / s.multiply_by < 2 || scaled / s.multiply_by > INT32_MAX) {
                error = "PLL '" + out_name + "': the output clock's period, " + std::to_string(master.period_ps) +
                        " ps x " + std::to_string(s.divide_by) + " / " + std::to_string(s.multiply_by) +
                        ", is not a whole number of picoseconds from 2 up";
                return false;
            }
            TDC_CLOCK c;
            c.name = out_name;
            c.period_ps = static_cast<int32_t>(scaled / s.multiply_by);
            if (s.phase_shift_ps >= c.period_ps) {
                error = "PLL '" + out_name + "': phase_shift " + std::to_string(s.phase_shift_ps) +
                        " ps is not less than the output clock's period, " + std::to_string(c.period_ps) + " ps";
                return false;
            }
            // The master's rise may lie beyond the shorter new period, hence the modulo: a rise at
            // 6000 with no shift becomes 1000 in a 5000 ps period. The fall follows half a period
            // later, rounded down, whatever the master's duty cycle, so it can lie past the
            // period's end.
            c.rise_ps = static_cast<int32_t>((master.rise_ps + s.phase_shift_ps) % c.period_ps);
            c.fall_ps = c.rise_ps + c.period_ps / 2;
            c.sources = {TDC_OBJECT{TDC_OBJECT::PIN, out_name}};
            c.master_id = master.id;
            std::string ref_name;
            nl.get_node(p.refclk)->get_string_name(&nl, ref_name);
            c.master_source = TDC_OBJECT{TDC_OBJECT::PIN, ref_name};
            c.divide_by = s.divide_by;
            c.multiply_by = s.multiply_by;
            c.pll_phase_shift_ps = static_cast<int32_t>(s.phase_shift_ps);
            c.derived_from_pll = true;
            // The output itself carried no clock when it became pending, so a match here belongs
            // to another object. Returning false leaves the clocks added earlier in the
            // constraints.
            if (con.find_clock(c.name)) {
                error = "PLL '" + out_name + "': a clock of its output's name is defined elsewhere";
                return false;
            }
            con.add_clock(c);
            // Taking effect at once lets a PLL later in the same round use this clock; one earlier
            // in the order gets it in the next round.
            pending.erase(p.out);
            unclocked.erase(a);
            derived = true;
        }
        // A round without progress would repeat itself exactly, as with PLLs that feed each other
        // in a ring, so those left keep their warnings.
        if (!derived)
            break;
    }
    for (const CDB_ATOM_NODE *a : order)
        if (auto it = unclocked.find(a); it != unclocked.end())
            warnings.push_back(it->second);
    return true;
}
