// SDC and timing-report commands on a Tcl 8.6 interpreter.
#include "host/timing/sta/sta_sdc_tcl.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <tcl.h>

#include "host/support/atcl/atcl_safe_script.h"
#include "host/support/gen/gen_file_io.h"
#include "host/support/gen/gen_text.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/sta/sta_pll_clocks.h"
#include "host/timing/sta/sta_report.h"
#include "host/timing/tdb/tdb_manager.h"
#include "host/timing/tdc/tdc_constraints.h"

namespace {

// Gives a Tcl interpreter the SDC constraint commands and the timing report, and reads or checks
// whole SDC files with them. Tcl calls dispatch, which runs the command's handler; the handler
// sorts its arguments with parse, turns collections into typed objects with parse_objects and
// stores the outcome in the shared constraints of tdc_get_constraints. Collections travel between
// commands as plain Tcl list text whose elements carry a kind prefix, so the result of one command
// can be the argument of another. Names are checked against the current timing netlist when there
// is one and kept as given when there is none. A clock has to be defined before a command refers
// to it, because clock names are looked up at once.
std::string s_default_sdc;
// A check of a file before the design is fitted (sta_check_sdc_file): the commands see no timing
// netlist, whatever the process holds.
bool s_checking = false;

using ARGS = std::vector<std::string>;

// Thrown by fail and caught in dispatch, which makes its text the Tcl result. It lets a helper
// several calls deep end a command without each caller passing an error code back.
struct CMD_ERROR
{
    std::string text;
};

// Call this only beneath dispatch, where the exception is caught; read_sdc and
// foreach_in_collection are registered without dispatch and set their Tcl errors themselves. As it
// never returns, callers can use a pointer or value right after the check that guards it.
[[noreturn]] void fail(const std::string &text) { throw CMD_ERROR{text}; }

// Times in SDC are ns; kept in ps.
int32_t parse_ns(const std::string &cmd, const std::string &text)
{
    // The end pointer must reach the terminating zero, so "5ns" is refused. Empty text needs its
    // own test below, since strtod then stops at once on the terminator and would pass as 0.
    char *end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(v) || std::fabs(v) > 2.0e6)
        fail(cmd + ": expected a time in ns from -2000000 to 2000000, got \"" + text + "\"");
    // The limit of 2000000 ns gives 2000000000 ps, which still fits in 32 bits (2147483647).
    // Rounding goes to the nearest ps: "3.3333" becomes 3333.
    return static_cast<int32_t>(std::llround(v * 1000.0));
}

// Whole decimal numbers only: "2x" and "1.5" leave text behind the number and are refused. A
// number too large for long comes back as the largest or smallest long and so falls to the range
// check.
int parse_int(const std::string &cmd, const std::string &text)
{
    char *end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < -1000000 || v > 1000000)
        fail(cmd + ": expected an integer from -1000000 to 1000000, got \"" + text + "\"");
    return static_cast<int>(v);
}

// Splits by Tcl's own quoting rules, so "a {b c}" gives the two elements "a" and "b c". Empty text
// gives an empty vector.
std::vector<std::string> split_list(Tcl_Interp *interp, const std::string &text)
{
    int n = 0;
    const char **elems = nullptr;
    if (Tcl_SplitList(interp, text.c_str(), &n, &elems) != TCL_OK)
        fail("malformed list: " + text);
    // The strings are copied before the release below, because Tcl hands out the pointer array and
    // the characters in a single block that one Tcl_Free returns.
    std::vector<std::string> out(elems, elems + n);
    Tcl_Free(reinterpret_cast<char *>(elems));
    return out;
}

// The reverse of split_list: Tcl quotes each element where needed, so a name with a space or
// bracket comes back as one element when the text is split again.
std::string make_list(const std::vector<std::string> &elems)
{
    Tcl_Obj *l = Tcl_NewListObj(0, nullptr);
    // A new Tcl object starts with a count of zero. Taking a reference here makes the matching
    // decrement below free the list, after its text has been copied out.
    Tcl_IncrRefCount(l);
    for (auto &e : elems)
        Tcl_ListObjAppendElement(nullptr, l, Tcl_NewStringObj(e.c_str(), -1));
    std::string s = Tcl_GetString(l);
    Tcl_DecrRefCount(l);
    return s;
}

// The text tags that mark the kind of an element in a collection. parse_objects takes the first
// one that fits, which is unambiguous because no tag is the beginning of another; a new kind has
// to keep that so and be added to the list there too.
const char *kind_prefix(TDC_OBJECT::KIND k)
{
    switch (k) {
    case TDC_OBJECT::CLOCK: return "clock:";
    case TDC_OBJECT::PORT: return "port:";
    case TDC_OBJECT::PIN: return "pin:";
    case TDC_OBJECT::CELL: return "cell:";
    case TDC_OBJECT::ALL_INPUTS: return "inputs:";
    case TDC_OBJECT::ALL_OUTPUTS: return "outputs:";
    }
    return "";
}

// Objects of a collection argument. A bare name is a port, or a clock where clocks are meant.
std::vector<TDC_OBJECT> parse_objects(Tcl_Interp *interp, const std::string &text, bool clocks_default)
{
    std::vector<TDC_OBJECT> out;
    for (auto &e : split_list(interp, text)) {
        TDC_OBJECT o;
        bool typed = false;
        for (auto k : {TDC_OBJECT::CLOCK, TDC_OBJECT::PORT, TDC_OBJECT::PIN, TDC_OBJECT::CELL, TDC_OBJECT::ALL_INPUTS,
                       TDC_OBJECT::ALL_OUTPUTS}) {
            const char *p = kind_prefix(k);
            // With "port:clk" the kind becomes PORT and the name "clk". An element shorter than
            // the tag compares unequal and goes on to the next kind.
            if (e.compare(0, std::strlen(p), p) == 0) {
                o.kind = k;
                o.name = e.substr(std::strlen(p));
                typed = true;
                break;
            }
        }
        // A plain "clk" carries no tag, so the caller decides: a clock for arguments such as
        // -clock, a port for those such as the sources of create_clock.
        if (!typed) {
            o.kind = clocks_default ? TDC_OBJECT::CLOCK : TDC_OBJECT::PORT;
            o.name = e;
        }
        out.push_back(o);
    }
    return out;
}

// The reference points into the shared constraints, so take the id or a copy from it before adding
// clocks.
const TDC_CLOCK &need_clock(const std::string &cmd, const std::string &name)
{
    const TDC_CLOCK *c = tdc_get_constraints().find_clock(name);
    if (!c)
        fail(cmd + ": unknown clock \"" + name + "\"");
    return *c;
}

// Accepts both "clk" and "clock:clk" and returns the clock's id. A list of two clocks, an empty
// list or an object of another kind is refused, as is a clock not defined yet.
int clock_of_arg(Tcl_Interp *interp, const std::string &cmd, const std::string &text)
{
    auto objs = parse_objects(interp, text, true);
    if (objs.size() != 1 || objs[0].kind != TDC_OBJECT::CLOCK)
        fail(cmd + ": expected one clock, got \"" + text + "\"");
    return need_clock(cmd, objs[0].name).id;
}

// Option parsing: flags without value and options with one; the rest are positional.
struct PARSED
{
    // A flag is stored with an empty value and an option with its argument, so presence has to be
    // asked through has, not by looking at the value. When an option is repeated, the last one
    // stays.
    std::map<std::string, std::string> opts;
    std::vector<std::string> pos;
    bool has(const std::string &o) const { return opts.count(o) != 0; }
};

// Each command passes its own flags and valued options, and a word that begins like an option but
// is in neither list ends the command. Positional words keep their order and may stand between
// options.
PARSED parse(const std::string &cmd, const ARGS &args, const std::vector<std::string> &flags,
             const std::vector<std::string> &valued)
{
    PARSED p;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        // A dash followed by a digit or a point is a number, so "-1.5" and "-.5" remain positional
        // and set_input_delay can take a negative delay. A lone "-" is positional too.
        if (a.size() > 1 && a[0] == '-' && !std::isdigit(static_cast<unsigned char>(a[1])) && a[1] != '.') {
            if (std::find(flags.begin(), flags.end(), a) != flags.end()) {
                p.opts[a] = "";
            } else if (std::find(valued.begin(), valued.end(), a) != valued.end()) {
                if (i + 1 >= args.size())
                    fail(cmd + ": option " + a + " needs a value");
                // The next word is taken whatever it looks like, even if it begins with a dash,
                // and the index moves past it so that it is not parsed a second time.
                p.opts[a] = args[++i];
            } else {
                fail(cmd + ": unknown option " + a);
            }
        } else {
            p.pos.push_back(a);
        }
    }
    return p;
}

// Joins the words as a Tcl list, so the borders between arguments survive: a waveform {0 5} stays
// one braced word in the history.
std::string history_text(const std::string &cmd, const ARGS &args)
{
    std::vector<std::string> all{cmd};
    all.insert(all.end(), args.begin(), args.end());
    return make_list(all);
}

// All access to the netlist in these commands goes through here, so that a file check sees none.
// Callers must expect null and then keep names unresolved.
TDB_NETLIST *netlist() { return s_checking ? nullptr : TDB_MANAGER::get()->get_tdb_netlist(); }

// Name index of the current timing netlist, made again when the netlist changes: per live node
// the hash of its full name, sorted, so that the names themselves are not held a second time
// (a lookup compares the names of the nodes whose hash matches).
struct NODE_NAMES
{
    const TDB_NETLIST *netlist = nullptr;
    // Together with the netlist's address, these two numbers tell whether the index still fits: an
    // edit in place leaves the address as it was.
    uint64_t serial = 0, stamp = 0;
    std::vector<std::pair<size_t, int>> by_hash; // (hash of the name, node id), sorted

    // Live nodes of this name, in id order.
    std::vector<int> find(const std::string &name) const
    {
        std::vector<int> out;
        const size_t h = std::hash<std::string_view>{}(name);
        std::string s;
        // INT_MIN sorts before every node id, so the search lands on the first entry of this hash.
        // The loop then walks the entries with an equal hash; since the pairs are sorted by hash
        // and then id, the ids come out ascending.
        for (auto it = std::lower_bound(by_hash.begin(), by_hash.end(), std::make_pair(h, INT_MIN));
             it != by_hash.end() && it->first == h; ++it) {
            netlist->get_node(it->second)->get_string_name(netlist, s);
            // Different names can share a hash, so the real name decides. More than one node may
            // carry the same name, and then each of them is returned.
            if (s == name)
                out.push_back(it->second);
        }
        return out;
    }
};

// Builds the index on first use and again once the netlist, its serial or its edit stamp differs.
// The reference is to one static object that a later call may refill, so do not hold it across
// netlist edits.
const NODE_NAMES &node_names()
{
    static NODE_NAMES s_names;
    TDB_NETLIST *nl = netlist();
    if (s_names.netlist == nl && nl && s_names.serial == nl->get_serial() && s_names.stamp == nl->get_edit_stamp())
        return s_names;
    // Starts from an empty index, so that after the netlist has gone no ids of the old one are
    // left behind and find returns nothing.
    s_names = NODE_NAMES{};
    s_names.netlist = nl;
    if (!nl)
        return s_names;
    s_names.serial = nl->get_serial();
    s_names.stamp = nl->get_edit_stamp();
    std::string name;
    s_names.by_hash.reserve(static_cast<size_t>(nl->get_num_live_nodes()));
    // Runs over all id slots, as live nodes need not be contiguous: get_live_node gives null for
    // the slots that are skipped.
    for (int i = 0; i < nl->get_node_count(); ++i) {
        const TDB_NODE *n = nl->get_live_node(i);
        if (!n)
            continue;
        n->get_string_name(nl, name);
        s_names.by_hash.emplace_back(std::hash<std::string_view>{}(name), i);
    }
    std::sort(s_names.by_hash.begin(), s_names.by_hash.end());
    return s_names;
}

// Whether a port, pin or cell object names something in the current netlist (always true without
// a netlist: the names are resolved when timing is analysed).
bool in_design(const TDC_OBJECT &o)
{
    // Clocks, cells and the two all-ports kinds pass without a lookup; only ports and pins are
    // searched by name.
    if (!netlist() || o.kind == TDC_OBJECT::CLOCK || o.kind == TDC_OBJECT::CELL || o.kind == TDC_OBJECT::ALL_INPUTS ||
        o.kind == TDC_OBJECT::ALL_OUTPUTS)
        return true;
    const std::vector<int> ids = node_names().find(o.name);
    if (ids.empty())
        return false;
    if (o.kind != TDC_OBJECT::PORT)
        return true;
    // For a port one of the nodes with this name has to be a pin node; a register of the same name
    // does not count.
    for (int id : ids)
        if (netlist()->get_node(id)->is_pin())
            return true;
    return false;
}

// The backslash belongs in the set because it is Tcl's escape in patterns: "a\[3\]" must go
// through Tcl_StringMatch to find the node a[3], as an exact lookup would search for the
// backslashes too.
bool is_glob(const std::string &pattern) { return pattern.find_first_of("*?[\\") != std::string::npos; }

// Names of nodes that pass the filter and match one of the glob patterns, in node order. With
// matched, which patterns matched some node that passes.
std::vector<std::string> match_nodes(const std::vector<std::string> &patterns,
                                     const std::function<bool(const TDB_NODE &)> &filter,
                                     std::vector<bool> *matched = nullptr)
{
    const NODE_NAMES &names = node_names();
    TDB_NETLIST *nl = netlist();
    if (matched)
        matched->assign(patterns.size(), false);
    if (!nl)
        return {};
    auto passes = [&](int id) { return filter(*nl->get_node(id)); };
    std::vector<int> hits; // node ids
    std::vector<size_t> globs;
    for (size_t i = 0; i < patterns.size(); ++i) {
        if (is_glob(patterns[i])) {
            globs.push_back(i);
            continue;
        }
        for (int id : names.find(patterns[i]))
            if (passes(id)) {
                hits.push_back(id);
                if (matched)
                    (*matched)[i] = true;
            }
    }
    if (!globs.empty()) {
        std::string name;
        for (int id = 0; id < nl->get_node_count(); ++id) {
            const TDB_NODE *n = nl->get_live_node(id);
            if (!n)
                continue;
            n->get_string_name(nl, name);
            for (size_t i : globs)
                if (Tcl_StringMatch(name.c_str(), patterns[i].c_str()) && passes(id)) {
                    hits.push_back(id);
                    if (matched)
                        (*matched)[i] = true;
                    break;
                }
        }
    }
    // A node can be hit by an exact name as well as a glob, or by a name given twice. Sorting
    // brings equal ids together for unique to drop, and also gives the promised node order.
    std::sort(hits.begin(), hits.end());
    hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
    std::vector<std::string> out;
    std::string name;
    for (int id : hits) {
        nl->get_node(id)->get_string_name(nl, name);
        out.push_back(name);
    }
    return out;
}

// Warns of a command in the interpreter it runs in: into the reader's warnings for a file read
// in a safe interpreter, else on stderr.
void warn(Tcl_Interp *interp, const std::string &text)
{
    if (!atcl_warn(interp, text))
        std::fprintf(stderr, "Warning: %s\n", gen_readable_text(text).c_str());
}

// Register and latch nodes are excluded. get_pins uses the negation of this test, so with a
// netlist get_ports and get_pins split the nodes between them with no overlap.
bool is_port(const TDB_NODE &n) { return n.is_pin() && !n.is_reg_or_latch(); }

// ---------------------------------------------------------------- commands

std::string cmd_create_clock(Tcl_Interp *interp, const ARGS &args)
{
    auto p = parse("create_clock", args, {"-add"}, {"-name", "-period", "-waveform"});
    if (!p.has("-period"))
        fail("create_clock: -period is required");
    TDC_CLOCK c;
    c.period_ps = parse_ns("create_clock", p.opts["-period"]);
    // The test is on the rounded value: a period of 0.0004 ns is positive as typed but rounds to 0
    // ps, and is refused here.
    if (c.period_ps <= 0)
        fail("create_clock: the period must be at least 0.001 ns (times are kept in whole ps), got \"" +
             p.opts["-period"] + "\"");
    c.rise_ps = 0;
    // By default the clock rises at 0 and falls at half the period: 10 ns gives 0 and 5000 ps. An
    // odd period rounds down, so 3333 ps falls at 1666.
    c.fall_ps = c.period_ps / 2;
    if (p.has("-waveform")) {
        auto w = split_list(interp, p.opts["-waveform"]);
        if (w.size() != 2)
            fail("create_clock: -waveform takes {rise fall}");
        c.rise_ps = parse_ns("create_clock", w[0]);
        c.fall_ps = parse_ns("create_clock", w[1]);
        // Only the distance between the edges has to be below the period, so the fall may lie in
        // the next cycle: with a period of 10 ns, {6 11} passes, as 5000 ps is less than 10000.
        // Equal edges are refused.
        if (c.rise_ps < 0 || c.fall_ps <= c.rise_ps || c.fall_ps - c.rise_ps >= c.period_ps)
            fail("create_clock: -waveform edges must rise before they fall within one period");
    }
    if (p.pos.size() > 1)
        fail("create_clock: expected one collection of sources");
    if (!p.pos.empty())
        for (auto &o : parse_objects(interp, p.pos[0], false)) {
            if (o.kind == TDC_OBJECT::CLOCK)
                fail("create_clock: a clock cannot be a clock source");
            if (!in_design(o))
                fail("create_clock: the design has no " + std::string(o.kind == TDC_OBJECT::PORT ? "port" : "pin") +
                     " '" + o.name + "'");
            c.sources.push_back(o);
        }
    // Without -name the clock is called after its first source. The two failures tell an empty
    // collection, for example from a get_ports that matched nothing, from a command without any
    // source argument.
    if (p.has("-name"))
        c.name = p.opts["-name"];
    else if (!c.sources.empty())
        c.name = c.sources[0].name;
    else if (!p.pos.empty())
        fail("create_clock: the source collection is empty and no -name is given");
    else
        fail("create_clock: a virtual clock needs -name");
    // Reached when -name was given but the collection turned out empty. The clock is still made,
    // so later commands naming it do not fail.
    if (!p.pos.empty() && c.sources.empty())
        warn(interp, "create_clock: clock '" + c.name + "' has no source in the design: it is a virtual clock");
    if (tdc_get_constraints().find_clock(c.name))
        warn(interp, "create_clock: clock '" + c.name + "' is defined again; the new definition replaces the old one");
    // Without -add the new clock takes its sources from any other clock defined on them: that
    // clock keeps its other sources, and with none left it is a virtual clock.
    if (!p.has("-add")) {
        // The ids are gathered before anything is changed, because the loop below alters the
        // constraints that clocks_on searches. A clock found on two of the sources is listed once
        // and so handled and warned of once.
        std::vector<int> taken;
        for (const TDC_OBJECT &src : c.sources)
            for (int id : tdc_get_constraints().clocks_on(src))
                if (std::find(taken.begin(), taken.end(), id) == taken.end())
                    taken.push_back(id);
        for (int id : taken) {
            const TDC_CLOCK &old = *tdc_get_constraints().get_clock(id);
            // A clock of the same name needs no trimming, as the new definition takes its place.
            if (old.name == c.name)
                continue;
            // Works on a copy, since old refers to the stored clock. With old on {a b} and the new
            // clock on {b}, the copy keeps {a} and is stored again under its old name.
            TDC_CLOCK kept = old;
            std::erase_if(kept.sources, [&c](const TDC_OBJECT &o) {
                return std::find(c.sources.begin(), c.sources.end(), o) != c.sources.end();
            });
            warn(interp, "create_clock: clock '" + c.name + "' replaces clock '" + old.name + "' on its sources" +
                             (kept.sources.empty() ? ", which leaves '" + old.name + "' a virtual clock" : "") +
                             " (-add keeps both)");
            tdc_get_constraints().add_clock(kept);
        }
    }
    tdc_get_constraints().add_clock(c);
    return "clock:" + c.name;
}

// A clock derived from a master clock at a point of the design (a divider's register, a PLL's
// output): its period the master's times divide_by over multiply_by, its edges the master's so
// scaled, and its latency at each target the master's arrival there (the timing analysis).
std::string cmd_create_generated_clock(Tcl_Interp *interp, const ARGS &args)
{
    const std::string cmd = "create_generated_clock";
    auto p = parse(cmd, args, {"-add"}, {"-name", "-source", "-master_clock", "-divide_by", "-multiply_by"});
    if (!p.has("-source"))
        fail(cmd + ": -source is required");
    if (p.pos.size() != 1)
        fail(cmd + ": expected one collection of targets");
    const std::vector<TDC_OBJECT> source = parse_objects(interp, p.opts["-source"], false);
    // Exactly one point is needed, because the master's edges are taken from there. in_design
    // catches a mistyped name, but only when a netlist is present.
    if (source.size() != 1 || source[0].kind == TDC_OBJECT::CLOCK || !in_design(source[0]))
        fail(cmd + ": -source takes one port or pin of the design");
    TDC_CONSTRAINTS &con = tdc_get_constraints();
    const TDC_CLOCK *master = nullptr;
    if (p.has("-master_clock")) {
        master = con.get_clock(clock_of_arg(interp, cmd, p.opts["-master_clock"]));
    } else {
        // Without -master_clock the master is the clock defined on the source itself. It has to be
        // a single one, as with two there would be no telling which edges to scale.
        const std::vector<int> on = con.clocks_on(source[0]);
        if (on.size() != 1)
            fail(cmd + ": " + (on.empty() ? "no clock is" : "several clocks are") + " defined on the source '" +
                 source[0].name + "' (name one with -master_clock)");
        master = con.get_clock(on[0]);
    }
    // A virtual clock has no source in the design, so there is no arrival to take the generated
    // clock's latency from.
    if (master->sources.empty())
        fail(cmd + ": the master clock '" + master->name + "' is a virtual clock");
    TDC_CLOCK c;
    c.master_id = master->id;
    c.master_source = source[0];
    c.divide_by = p.has("-divide_by") ? parse_int(cmd, p.opts["-divide_by"]) : 1;
    c.multiply_by = p.has("-multiply_by") ? parse_int(cmd, p.opts["-multiply_by"]) : 1;
    if (c.divide_by < 1 || c.multiply_by < 1)
        fail(cmd + ": -divide_by and -multiply_by take a whole number of at least 1");
    // The product is formed in 64 bits: at most 2000000000 ps times 1000000, which does not fit in
    // 32.
    const int64_t scaled = int64_t(master->period_ps) * c.divide_by;
    // Every edge must divide evenly, so that no rounding lets the clock drift from its master.
    // With a master of 10000 ps falling at 5000, multiplying by 8 gives 1250 and 625; by 16 the
    // period is 625, but the fall would be 312.5 and is refused.
    if (scaled % c.multiply_by != 0 || int64_t(master->rise_ps) * c.divide_by % c.multiply_by != 0 ||
        int64_t(master->fall_ps) * c.divide_by % c.multiply_by != 0 || scaled / c.multiply_by > INT32_MAX)
        fail(cmd + ": the generated clock's edges fall between whole picoseconds");
    c.period_ps = static_cast<int32_t>(scaled / c.multiply_by);
    c.rise_ps = static_cast<int32_t>(int64_t(master->rise_ps) * c.divide_by / c.multiply_by);
    c.fall_ps = static_cast<int32_t>(int64_t(master->fall_ps) * c.divide_by / c.multiply_by);
    for (auto &o : parse_objects(interp, p.pos[0], false)) {
        if (o.kind == TDC_OBJECT::CLOCK)
            fail(cmd + ": a clock cannot be a clock source");
        if (!in_design(o))
            fail(cmd + ": the design has no " + std::string(o.kind == TDC_OBJECT::PORT ? "port" : "pin") + " '" +
                 o.name + "'");
        c.sources.push_back(o);
    }
    if (c.sources.empty())
        fail(cmd + ": the target collection is empty");
    c.name = p.has("-name") ? p.opts["-name"] : c.sources[0].name;
    // Adding it under that name would replace the very clock that master_id refers to.
    if (c.name == master->name)
        fail(cmd + ": a generated clock cannot take its master's name");
    if (con.find_clock(c.name))
        warn(interp, cmd + ": clock '" + c.name + "' is defined again; the new definition replaces the old one");
    // Unlike create_clock, which takes the sources over, this refuses a target that already has
    // another clock. The check comes before add_clock, so a refused command leaves the constraints
    // as they were. A clock of the same name is let through, since it is being defined again.
    if (!p.has("-add"))
        for (const TDC_OBJECT &src : c.sources)
            for (int id : con.clocks_on(src))
                if (con.get_clock(id)->name != c.name)
                    fail(cmd + ": clock '" + con.get_clock(id)->name + "' is already defined on '" + src.name +
                         "' (-add keeps both)");
    con.add_clock(c);
    return "clock:" + c.name;
}

// Matches the clocks defined so far, so the result depends on where in the file it is called.
// Without a pattern all of them are returned.
std::string cmd_get_clocks(Tcl_Interp *interp, const ARGS &args)
{
    auto p = parse("get_clocks", args, {"-nocase", "-quiet"}, {});
    std::vector<std::string> patterns;
    for (auto &a : p.pos)
        for (auto &e : split_list(interp, a))
            patterns.push_back(e);
    std::vector<std::string> out;
    std::vector<bool> matched(patterns.size(), false);
    for (auto &c : tdc_get_constraints().clocks()) {
        bool hit = patterns.empty();
        // Goes on after the first hit so that each pattern matching this clock is marked;
        // otherwise a pattern that overlaps an earlier one would be warned of as unmatched. The
        // clock itself is still listed once.
        for (size_t i = 0; i < patterns.size(); ++i)
            if (Tcl_StringMatch(c.name.c_str(), patterns[i].c_str()))
                hit = matched[i] = true;
        if (hit)
            out.push_back("clock:" + c.name);
    }
    if (!p.has("-quiet"))
        for (size_t i = 0; i < patterns.size(); ++i)
            if (!matched[i])
                warn(interp, "get_clocks: no clock matches '" + patterns[i] + "'");
    return make_list(out);
}

// Serves get_ports, get_pins, get_cells and get_registers; kind selects both the node filter and
// the tag on the results. With a netlist, wildcards are expanded here and the result lists real
// names.
std::string get_nodes(Tcl_Interp *interp, const std::string &cmd, const ARGS &args, TDC_OBJECT::KIND kind)
{
    auto p = parse(cmd, args, {"-nocase", "-quiet", "-hierarchical", "-compatibility_mode"}, {});
    std::vector<std::string> patterns;
    for (auto &a : p.pos)
        for (auto &e : split_list(interp, a))
            patterns.push_back(e);
    std::vector<std::string> names;
    if (!netlist()) {
        // Without a netlist the names are kept as given and resolved when timing is analysed.
        names = patterns;
    } else {
        std::function<bool(const TDB_NODE &)> filter;
        if (kind == TDC_OBJECT::PORT)
            filter = is_port;
        else if (kind == TDC_OBJECT::CELL)
            filter = [](const TDB_NODE &n) { return n.is_reg_or_latch(); };
        else
            filter = [](const TDB_NODE &n) { return !is_port(n); };
        std::vector<bool> matched;
        names = match_nodes(patterns, filter, &matched);
        if (!p.has("-quiet"))
            for (size_t i = 0; i < patterns.size(); ++i)
                if (!matched[i])
                    warn(interp, cmd + ": no " + (kind == TDC_OBJECT::PORT ? "port" : kind == TDC_OBJECT::CELL ? "cell" : "pin") +
                                     " matches '" + patterns[i] + "'");
    }
    std::vector<std::string> out;
    for (auto &n : names)
        out.push_back(kind_prefix(kind) + n);
    return make_list(out);
}

// Without a netlist the ports cannot be listed, so a bare tag with no name is returned, which
// parse_objects reads back as the kind ALL_INPUTS or ALL_OUTPUTS.
std::string cmd_all_ports(bool inputs)
{
    if (!netlist())
        return make_list({inputs ? "inputs:" : "outputs:"});
    auto names = match_nodes({"*"}, [inputs](const TDB_NODE &n) {
        // A port with no first fanin is an input and one that is driven is an output. Comparing
        // the test with the flag covers both directions in one filter.
        return is_port(n) && ((n.first_fanin_id() == TDB_ILLEGAL_ID) == inputs);
    });
    std::vector<std::string> out;
    for (auto &n : names)
        out.push_back("port:" + n);
    return make_list(out);
}

// Takes a delay and ports, in that order, and stores one record per port, all with the same clock
// and values.
std::string cmd_io_delay(Tcl_Interp *interp, const ARGS &args, bool input)
{
    const std::string cmd = input ? "set_input_delay" : "set_output_delay";
    auto p = parse(cmd, args, {"-clock_fall", "-max", "-min", "-add_delay", "-rise", "-fall", "-source_latency_included",
                               "-network_latency_included"},
                   {"-clock", "-reference_pin"});
    if (p.pos.size() != 2)
        fail(cmd + ": expected a delay and a collection of ports");
    if (!p.has("-clock"))
        fail(cmd + ": -clock is required");
    TDC_IO_DELAY d;
    d.is_input = input;
    d.clock_id = clock_of_arg(interp, cmd, p.opts["-clock"]);
    d.clock_fall = p.has("-clock_fall");
    int32_t v = parse_ns(cmd, p.pos[0]);
    // With neither -max nor -min, or with both, the value applies to both limits. With -max alone
    // has_max is true and has_min is false, and the other way round for -min.
    d.has_max = !p.has("-min") || p.has("-max");
    d.has_min = !p.has("-max") || p.has("-min");
    d.max_ps = d.min_ps = v;
    for (auto &o : parse_objects(interp, p.pos[1], false)) {
        if (o.kind == TDC_OBJECT::CLOCK)
            fail(cmd + ": expected ports, got clock " + o.name);
        if (!in_design(o)) {
            // A missing port is only skipped, so the rest of the collection still gets its delay.
            // create_clock, by contrast, fails on one.
            warn(interp, cmd + ": the design has no port '" + o.name + "'; ignored");
            continue;
        }
        d.port = o;
        tdc_get_constraints().add_io_delay(d);
    }
    return "";
}

std::vector<TDC_OBJECT> endpoints_arg(Tcl_Interp *interp, const std::string &cmd, const std::string &text)
{
    // -from / -to accept clocks, ports, pins and cells; bare names are taken as clocks when such a
    // clock exists, else as pins.
    auto objs = parse_objects(interp, text, false);
    auto raw = split_list(interp, text);
    // Both lists come from splitting the same text, so index i is the same element in each. The
    // raw text is needed because parse_objects has already made a bare name a PORT, which then
    // looks like a tagged one.
    for (size_t i = 0; i < objs.size(); ++i)
        if (raw[i].find(':') == std::string::npos) {
            if (tdc_get_constraints().find_clock(objs[i].name))
                objs[i].kind = TDC_OBJECT::CLOCK;
            else
                objs[i].kind = TDC_OBJECT::PIN;
        }
    std::vector<TDC_OBJECT> out;
    for (auto &o : objs) {
        // Called for its failure alone: an unknown clock ends the command, while a port or pin
        // that is not in the design is warned of and dropped.
        if (o.kind == TDC_OBJECT::CLOCK)
            need_clock(cmd, o.name);
        if (!in_design(o)) {
            warn(interp, cmd + ": the design has no clock, port or pin '" + o.name + "'; ignored");
            continue;
        }
        out.push_back(o);
    }
    return out;
}

// Builds one exception for set_false_path or set_multicycle_path. All checks come before
// add_exception, so a refused command stores nothing.
std::string cmd_exception(Tcl_Interp *interp, const ARGS &args, bool multicycle)
{
    const std::string cmd = multicycle ? "set_multicycle_path" : "set_false_path";
    auto p = multicycle ? parse(cmd, args, {"-setup", "-hold", "-start", "-end", "-rise", "-fall"},
                                {"-from", "-to", "-through"})
                        : parse(cmd, args, {"-setup", "-hold", "-rise", "-fall", "-latency_insensitive"},
                                {"-from", "-to", "-through"});
    if (p.has("-through"))
        fail(cmd + ": -through is not supported");
    TDC_EXCEPTION e;
    e.kind = multicycle ? TDC_EXCEPTION::MULTICYCLE : TDC_EXCEPTION::FALSE_PATH;
    e.latency_insensitive = !multicycle && p.has("-latency_insensitive");
    // With neither flag the members keep the defaults of TDC_EXCEPTION. With either one, both
    // members are set, so -setup alone also turns hold off.
    if (p.has("-setup") || p.has("-hold")) {
        e.setup = p.has("-setup");
        e.hold = p.has("-hold");
    }
    if (multicycle) {
        if (p.pos.size() != 1)
            fail(cmd + ": expected one path multiplier");
        e.multiplier = parse_int(cmd, p.pos[0]);
        if (p.has("-start") && p.has("-end"))
            fail(cmd + ": -start and -end exclude each other");
        e.start = p.has("-start");
        if (e.setup && !e.hold && e.multiplier < 1)
            fail(cmd + ": a setup multiplier must be at least 1");
        // A multiplier of 0 is allowed for hold alone; once setup is involved the least is 1.
        if (e.hold && !e.setup && e.multiplier < 0)
            fail(cmd + ": a hold multiplier must not be negative");
        if (e.setup && e.hold && e.multiplier < 1)
            fail(cmd + ": a path multiplier must be at least 1");
    } else if (!p.pos.empty()) {
        fail(cmd + ": unexpected argument " + p.pos[0]);
    }
    if (p.has("-from"))
        e.from = endpoints_arg(interp, cmd, p.opts["-from"]);
    if (p.has("-to"))
        e.to = endpoints_arg(interp, cmd, p.opts["-to"]);
    // Must come before the exception is stored. An emptied e.from is the same as one never given,
    // so a misspelled -from would otherwise turn into an exception without any start restriction.
    if ((p.has("-from") && e.from.empty()) || (p.has("-to") && e.to.empty()))
        return ""; // an empty collection constrains nothing
    tdc_get_constraints().add_exception(e);
    return "";
}

// set_clock_groups: clocks of different groups are unrelated; every path between two of them is
// left untimed, both ways (a false path per ordered pair of clocks). With one group, its clocks
// are unrelated to every other clock defined so far. -asynchronous and the exclusive kinds have
// the same effect on the analysis.
std::string cmd_clock_groups(Tcl_Interp *interp, const ARGS &args)
{
    const std::string cmd = "set_clock_groups";
    std::vector<std::vector<int>> groups;
    int kinds = 0;
    // Parsed by hand because -group may occur several times, while parse keeps only the last value
    // of an option.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (a == "-asynchronous" || a == "-exclusive" || a == "-logically_exclusive" || a == "-physically_exclusive") {
            ++kinds;
        } else if (a == "-allow_paths") {
            fail(cmd + ": -allow_paths is not supported");
        } else if (a == "-name" || a == "-group") {
            if (i + 1 >= args.size())
                fail(cmd + ": option " + a + " needs a value");
            const std::string &v = args[++i];
            // The name is consumed as the option's value and then dropped; nothing below uses it.
            if (a == "-name")
                continue;
            std::vector<int> g;
            for (auto &o : parse_objects(interp, v, true)) {
                if (o.kind != TDC_OBJECT::CLOCK)
                    fail(cmd + ": -group takes clocks, got \"" + o.name + "\"");
                g.push_back(need_clock(cmd, o.name).id);
            }
            if (g.empty())
                fail(cmd + ": -group names no clock");
            groups.push_back(std::move(g));
        } else if (a.size() > 1 && a[0] == '-') {
            fail(cmd + ": unknown option " + a);
        } else {
            fail(cmd + ": unexpected argument " + a);
        }
    }
    if (kinds != 1)
        fail(cmd + ": expected one of -asynchronous, -exclusive, -logically_exclusive, -physically_exclusive");
    if (groups.empty())
        fail(cmd + ": expected at least one -group");
    // No clock may stand in two groups, or the pairs below would include a path from that clock to
    // itself and leave it untimed. This is checked before any exception is added.
    for (size_t i = 0; i < groups.size(); ++i)
        for (size_t j = i + 1; j < groups.size(); ++j)
            for (int c : groups[i])
                if (std::find(groups[j].begin(), groups[j].end(), c) != groups[j].end())
                    fail(cmd + ": clock \"" + tdc_get_constraints().get_clock(c)->name + "\" is in more than one group");
    // Only the clocks defined up to now enter the second group; a clock created later in the file
    // is not cut from these. If the one group already holds every clock, there is nothing to
    // separate.
    if (groups.size() == 1) {
        std::vector<int> rest;
        for (auto &c : tdc_get_constraints().clocks())
            if (std::find(groups[0].begin(), groups[0].end(), c.id) == groups[0].end())
                rest.push_back(c.id);
        if (rest.empty())
            return "";
        groups.push_back(std::move(rest));
    }
    // Exceptions name their ends by object, not by id, so the ids gathered above are turned back
    // into clock names.
    auto clock_obj = [](int id) { return TDC_OBJECT{TDC_OBJECT::CLOCK, tdc_get_constraints().get_clock(id)->name}; };
    // Both orders of i and j are visited, as a false path works in one direction. Groups {a b} and
    // {c} give four exceptions: a to c, b to c, c to a and c to b.
    for (size_t i = 0; i < groups.size(); ++i)
        for (size_t j = 0; j < groups.size(); ++j) {
            if (i == j)
                continue;
            for (int from : groups[i])
                for (int to : groups[j]) {
                    TDC_EXCEPTION e;
                    e.kind = TDC_EXCEPTION::FALSE_PATH;
                    e.from = {clock_obj(from)};
                    e.to = {clock_obj(to)};
                    tdc_get_constraints().add_exception(e);
                }
        }
    return "";
}

// Stores one record for each pair of a from clock and a to clock, so two clocks in -from and three
// in -to make six.
std::string cmd_clock_uncertainty(Tcl_Interp *interp, const ARGS &args)
{
    auto p = parse("set_clock_uncertainty", args, {"-setup", "-hold", "-rise", "-fall"},
                   {"-from", "-to", "-rise_from", "-fall_from", "-rise_to", "-fall_to"});
    if (p.pos.empty() || p.pos.size() > 2)
        fail("set_clock_uncertainty: expected a value and optionally clocks");
    TDC_UNCERTAINTY u;
    u.value_ps = parse_ns("set_clock_uncertainty", p.pos[0]);
    if (u.value_ps < 0)
        fail("set_clock_uncertainty: the value must not be negative");
    // As in cmd_exception, naming one of the two checks switches the other off, and naming neither
    // leaves the defaults.
    if (p.has("-setup") || p.has("-hold")) {
        u.setup = p.has("-setup");
        u.hold = p.has("-hold");
    }
    for (auto *o : {"-rise_from", "-fall_from"})
        if (p.has(o))
            p.opts["-from"] = p.opts[o];
    for (auto *o : {"-rise_to", "-fall_to"})
        if (p.has(o))
            p.opts["-to"] = p.opts[o];
    // The id -1 stands for a side on which no clock is named. Starting with one such element makes
    // the double loop below run once even when no clocks are given.
    std::vector<int> from{-1}, to{-1};
    if (p.has("-from")) {
        from.clear();
        for (auto &o : parse_objects(interp, p.opts["-from"], true))
            from.push_back(need_clock("set_clock_uncertainty", o.name).id);
    }
    if (p.has("-to")) {
        to.clear();
        for (auto &o : parse_objects(interp, p.opts["-to"], true))
            to.push_back(need_clock("set_clock_uncertainty", o.name).id);
    }
    if (p.pos.size() == 2) {
        // Uncertainty of the listed clocks: paths they capture.
        to.clear();
        for (auto &o : parse_objects(interp, p.pos[1], true)) {
            if (o.kind != TDC_OBJECT::CLOCK)
                fail("set_clock_uncertainty: only clocks are supported as objects");
            to.push_back(need_clock("set_clock_uncertainty", o.name).id);
        }
    }
    for (int f : from)
        for (int t : to) {
            u.from_clock = f;
            u.to_clock = t;
            tdc_get_constraints().add_uncertainty(u);
        }
    return "";
}

// A file read in a safe interpreter (an SDC file) writes no file: where files go is for the
// command line to say.
void refuse_writing_in_safe_interp(Tcl_Interp *interp, const std::string &cmd)
{
    if (ATCL_SAFE_SCRIPT::of(interp))
        fail(cmd + ": writing files is not available in SDC files");
}

// Writes the constraints in force as SDC text. The history is added as comment lines, so it is not
// run when the file is read again.
std::string cmd_write_sdc(Tcl_Interp *interp, const ARGS &args)
{
    auto p = parse("write_sdc", args, {"-expand", "-history"}, {});
    if (p.pos.size() != 1)
        fail("write_sdc: expected one file name");
    refuse_writing_in_safe_interp(interp, "write_sdc");
    std::string text = "# Timing constraints written by vexel\n";
    text += tdc_get_constraints().to_sdc();
    if (p.has("-history")) {
        text += "\n# History of timing-constraint commands:\n";
        for (auto &h : tdc_get_constraints().history())
            text += "# " + h + "\n";
    }
    std::string error = gen_write_file(p.pos[0], text);
    if (!error.empty())
        fail("write_sdc: " + error);
    return "";
}

// Times the design, prints or writes the paths and returns a short summary for scripts. The
// arguments are checked before the early return for a file check, so wrong options are found there
// too.
std::string cmd_report_timing(Tcl_Interp *interp, const ARGS &args)
{
    auto p = parse("report_timing", args, {"-setup", "-hold", "-append", "-show_routing", "-stdout", "-less_than_slack"},
                   {"-detail", "-npaths", "-nworst", "-from_clock", "-to_clock", "-from", "-to", "-file", "-panel_name"});
    if (!p.pos.empty())
        fail("report_timing: unexpected argument " + p.pos[0]);
    if (p.has("-file"))
        refuse_writing_in_safe_interp(interp, "report_timing -file");
    if (p.has("-setup") && p.has("-hold"))
        fail("report_timing: -setup and -hold exclude each other");
    // Has the same two fields as the normal result, so a script that splits it works during a
    // check as well.
    if (s_checking)
        return "0 0.000"; // nothing is timed before the fit
    STA_REPORT_TIMING_OPTIONS o;
    o.setup = !p.has("-hold");
    if (p.has("-npaths"))
        o.npaths = parse_int("report_timing", p.opts["-npaths"]);
    // clock_of_arg is called for its checks and fails on an unknown clock or on more than one.
    // After it, the parsed list is sure to hold exactly one clock, and element 0 can be taken.
    if (p.has("-from_clock"))
        o.from_clock = clock_of_arg(interp, "report_timing", p.opts["-from_clock"]) >= 0
                           ? parse_objects(interp, p.opts["-from_clock"], true)[0].name
                           : "";
    if (p.has("-to_clock"))
        o.to_clock = clock_of_arg(interp, "report_timing", p.opts["-to_clock"]) >= 0
                         ? parse_objects(interp, p.opts["-to_clock"], true)[0].name
                         : "";
    for (auto *opt : {"-from", "-to"})
        if (p.has(opt))
            for (auto &obj : parse_objects(interp, p.opts[opt], false))
                (std::strcmp(opt, "-from") == 0 ? o.from : o.to).push_back(obj.name);
    std::vector<STA_REPORTED_PATH> paths;
    std::string error;
    if (!sta_report_timing(o, paths, error))
        fail("report_timing: timing analysis failed: " + error);
    std::string text = sta_format_paths(paths, o.setup);
    if (p.has("-file")) {
        std::string error = p.has("-append") ? gen_append_file(p.opts["-file"], text) : gen_write_file(p.opts["-file"], text);
        if (!error.empty())
            fail("report_timing: " + error);
    } else {
        std::fputs(text.c_str(), stdout);
    }
    char buf[64];
    // Returns the number of paths and the slack of the first one, turned from ps to ns: three
    // paths with a first slack of -125 ps give "3 -0.125". Without paths it is "0 0.000".
    std::snprintf(buf, sizeof buf, "%zu %.3f", paths.size(), paths.empty() ? 0.0 : paths[0].slack / 1000.0);
    return buf;
}

// ---------------------------------------------------------------- registration

using HANDLER = std::function<std::string(Tcl_Interp *, const ARGS &)>;

// One entry of the command table. Tcl keeps a pointer to it as client data, so an entry must not
// move or be destroyed while an interpreter still has the command.
struct COMMAND
{
    const char *name;
    HANDLER handler;
    bool record; // kept in the constraint history
};

// The one bridge from Tcl to the handlers. It turns the Tcl objects into strings, leaving out the
// command's own name at index 0, and turns a CMD_ERROR into a Tcl error, so that the exception
// does not run through Tcl's C code.
int dispatch(ClientData data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    const COMMAND *c = static_cast<const COMMAND *>(data);
    ARGS args;
    for (int i = 1; i < objc; ++i)
        args.emplace_back(Tcl_GetString(objv[i]));
    try {
        std::string result = c->handler(interp, args);
        // Recorded only after the handler has returned, so a command that failed does not appear
        // in the history.
        if (c->record)
            tdc_get_constraints().record_history(history_text(c->name, args));
        Tcl_SetObjResult(interp, Tcl_NewStringObj(result.c_str(), -1));
        return TCL_OK;
    } catch (const CMD_ERROR &e) {
        // Replaces whatever a Tcl helper may have left as the result, such as Tcl_SplitList's own
        // message, with the text of the command.
        Tcl_SetObjResult(interp, Tcl_NewStringObj(e.text.c_str(), -1));
        atcl_note_failure(interp);
        return TCL_ERROR;
    }
}

// Reads a file into the interpreter that called it, unlike sta_read_sdc_file, which makes its own.
// It returns Tcl codes directly instead of going through dispatch.
int cmd_read_sdc(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    std::string path;
    for (int i = 1; i < objc; ++i) {
        std::string a = Tcl_GetString(objv[i]);
        if (a == "-hdl")
            continue;
        if (!path.empty()) {
            Tcl_SetObjResult(interp, Tcl_NewStringObj("read_sdc: expected one file name", -1));
            return TCL_ERROR;
        }
        path = a;
    }
    // Without a name the file from sta_set_default_sdc_file is used. With neither, the command
    // succeeds and does nothing.
    if (path.empty())
        path = s_default_sdc;
    if (path.empty())
        return TCL_OK; // nothing to read
    // In a safe interpreter the read is handed to that interpreter's own source command, which
    // applies its limits on files. The PLL clocks are not derived on this path; sta_read_sdc_file
    // does that once the outermost file is done.
    if (ATCL_SAFE_SCRIPT::of(interp)) {
        // Only files beside the first one, as `source` reads them there.
        Tcl_Obj *cmd[2] = {Tcl_NewStringObj("source", -1), Tcl_NewStringObj(path.c_str(), -1)};
        // Tcl_EvalObjv needs its words to be referenced while it runs; the references are given
        // back afterwards whatever the outcome.
        for (Tcl_Obj *o : cmd)
            Tcl_IncrRefCount(o);
        int rc = Tcl_EvalObjv(interp, 2, cmd, 0);
        for (Tcl_Obj *o : cmd)
            Tcl_DecrRefCount(o);
        return rc;
    }
    int rc = Tcl_EvalFile(interp, path.c_str());
    if (rc != TCL_OK)
        Tcl_AddErrorInfo(interp, ("\n    (reading SDC file \"" + path + "\")").c_str());
    // The PLLs' clocks from the clocks just read (sta_read_sdc_file derives them for a file it reads).
    std::vector<std::string> pll_warnings;
    std::string error;
    // Derived only after the whole file has been read without error, since the derived clocks
    // build on those the file defines. Without a netlist there are no PLLs to look at and the step
    // is skipped.
    if (rc == TCL_OK && netlist() && !sta_derive_pll_clocks(*netlist(), tdc_get_constraints(), pll_warnings, error)) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj(("read_sdc: " + path + ": " + error).c_str(), -1));
        return TCL_ERROR;
    }
    for (const std::string &w : pll_warnings)
        warn(interp, "read_sdc: " + w);
    return rc;
}

// Collections are Tcl lists, so this is a foreach over the elements, tags included. It has no
// dispatch entry because it needs the unevaluated body and Tcl's return codes.
int cmd_foreach_in_collection(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 4) {
        Tcl_WrongNumArgs(interp, 1, objv, "var collection body");
        return TCL_ERROR;
    }
    int n = 0;
    Tcl_Obj **elems = nullptr;
    Tcl_Obj *coll = objv[2];
    // The extra reference keeps the list alive while the body runs, even if the body sets the
    // variable it came from. Each way out below has to release it.
    Tcl_IncrRefCount(coll);
    if (Tcl_ListObjGetElements(interp, coll, &n, &elems) != TCL_OK) {
        Tcl_DecrRefCount(coll);
        return TCL_ERROR;
    }
    int rc = TCL_OK;
    for (int i = 0; i < n; ++i) {
        if (!Tcl_ObjSetVar2(interp, objv[1], nullptr, elems[i], TCL_LEAVE_ERR_MSG)) {
            rc = TCL_ERROR;
            break;
        }
        rc = Tcl_EvalObjEx(interp, objv[3], 0);
        // A continue in the body counts as a normal end of the round and a break as a normal end
        // of the loop. Any other code, such as an error or a return, stops the loop and is passed
        // on to the caller.
        if (rc == TCL_CONTINUE)
            rc = TCL_OK;
        if (rc == TCL_BREAK) {
            rc = TCL_OK;
            break;
        }
        if (rc != TCL_OK)
            break;
    }
    Tcl_DecrRefCount(coll);
    if (rc == TCL_OK)
        Tcl_ResetResult(interp);
    return rc;
}

const std::vector<COMMAND> &commands()
{
    // Static and never changed after it is built, because sta_register_sdc_commands hands out the
    // addresses of its elements. The last column is true for the commands that change the
    // constraints and false for queries and output.
    static const std::vector<COMMAND> s_commands = {
        {"create_clock", cmd_create_clock, true},
        {"create_generated_clock", cmd_create_generated_clock, true},
        {"get_clocks", cmd_get_clocks, false},
        {"get_ports", [](Tcl_Interp *i, const ARGS &a) { return get_nodes(i, "get_ports", a, TDC_OBJECT::PORT); }, false},
        {"get_pins", [](Tcl_Interp *i, const ARGS &a) { return get_nodes(i, "get_pins", a, TDC_OBJECT::PIN); }, false},
        {"get_cells", [](Tcl_Interp *i, const ARGS &a) { return get_nodes(i, "get_cells", a, TDC_OBJECT::CELL); }, false},
        {"get_registers", [](Tcl_Interp *i, const ARGS &a) { return get_nodes(i, "get_registers", a, TDC_OBJECT::CELL); }, false},
        {"all_inputs", [](Tcl_Interp *, const ARGS &) { return cmd_all_ports(true); }, false},
        {"all_outputs", [](Tcl_Interp *, const ARGS &) { return cmd_all_ports(false); }, false},
        {"set_input_delay", [](Tcl_Interp *i, const ARGS &a) { return cmd_io_delay(i, a, true); }, true},
        {"set_output_delay", [](Tcl_Interp *i, const ARGS &a) { return cmd_io_delay(i, a, false); }, true},
        {"set_false_path", [](Tcl_Interp *i, const ARGS &a) { return cmd_exception(i, a, false); }, true},
        {"set_multicycle_path", [](Tcl_Interp *i, const ARGS &a) { return cmd_exception(i, a, true); }, true},
        {"set_clock_uncertainty", cmd_clock_uncertainty, true},
        {"set_clock_groups", cmd_clock_groups, true},
        {"write_sdc", cmd_write_sdc, false},
        {"report_timing", cmd_report_timing, false},
    };
    return s_commands;
}

} // namespace

// Can be called for any number of interpreters; they share the table and the constraints behind
// it.
void sta_register_sdc_commands(Tcl_Interp *interp)
{
    // The cast is there because Tcl's client data is a plain void pointer; dispatch turns it back
    // into a pointer to const.
    for (auto &c : commands())
        Tcl_CreateObjCommand(interp, c.name, dispatch, const_cast<COMMAND *>(&c), nullptr);
    Tcl_CreateObjCommand(interp, "read_sdc", cmd_read_sdc, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "foreach_in_collection", cmd_foreach_in_collection, nullptr, nullptr);
}

std::string sta_sdc_command_names()
{
    std::string names;
    for (const COMMAND &c : commands())
        names += std::string(names.empty() ? "" : ", ") + c.name;
    // The two commands outside the table are added by hand, so another one registered that way has
    // to be added here as well.
    return names + ", read_sdc, foreach_in_collection";
}

void sta_set_default_sdc_file(const std::string &path) { s_default_sdc = path; }
const std::string &sta_get_default_sdc_file() { return s_default_sdc; }

// Runs the file in a fresh safe interpreter that lives only for this call, then derives the PLL
// clocks. The commands act on the shared constraints as they run, and this function does not undo
// them on failure; a caller that needs that keeps a copy, as sta_check_sdc_file does.
bool sta_read_sdc_file(const std::string &path, std::string &error, std::vector<std::string> *warnings)
{
    ATCL_SAFE_SCRIPT script("SDC file");
    sta_register_sdc_commands(script.interp());
    bool ok = script.eval_file(path, error);
    // The clocks of the PLLs that multiply, divide or shift theirs, from the clocks just read.
    std::vector<std::string> pll_warnings;
    // A failed derivation fails the read as a whole, with the file's path put in front of the
    // message.
    if (ok && !s_checking && netlist() && !sta_derive_pll_clocks(*netlist(), tdc_get_constraints(), pll_warnings, error)) {
        error = path + ": " + error;
        ok = false;
    }
    // A command the reader does not know and that is not a misspelling of one: the commands it knows.
    if (!ok && error.find("invalid command name \"") != std::string::npos && error.find("did you mean") == std::string::npos)
        error += "; the SDC commands supported: " + sta_sdc_command_names();
    if (warnings) {
        *warnings = script.warnings();
        warnings->insert(warnings->end(), pll_warnings.begin(), pll_warnings.end());
    }
    return ok;
}

// Tries a file out and reports only whether it reads and the error if not; the warnings are not
// asked for. The file is read on top of the constraints already present, not on an empty set.
bool sta_check_sdc_file(const std::string &path, std::string &error)
{
    // The copy has to be taken before reading, as the commands write straight into the shared
    // constraints. Putting it back also removes the history the file has added.
    const TDC_CONSTRAINTS kept = tdc_get_constraints();
    s_checking = true;
    const bool ok = sta_read_sdc_file(path, error);
    // The flag is cleared before returning on success and failure alike; left set, every later
    // command would find no netlist and report_timing would time nothing.
    s_checking = false;
    tdc_get_constraints() = kept;
    return ok;
}
