// The oracle of the prover's mutation test: a cycle simulator of the BLIF netlists vexel reads and
// writes, 64 runs at once (one per bit of a word). It is written from what the cells are said to
// do (BLIF's `.names` and `.latch`, Yosys's register cells, the `adder` cell, and the device's
// blocks as designs/yosys/block_cells.v and block_logic.v describe them), not from the prover's
// code, so that it can judge the prover's verdicts.
//
// Time is a sequence of steps; in each, the data inputs change and the outputs are read, then the
// clock inputs change, every register whose clock net saw its edge takes its next state from the
// values before the edge (memories write alike), and the outputs are read again. Clock nets made
// by logic or registers (a divided clock) edge in the same instant as the clock that moved them.
// Asynchronous clears act at once, as long as they are active.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace provemut {

using WORD = uint64_t;
// Each net holds one WORD, and bit k of every word belongs to run k, so a bitwise operation
// computes 64 independent runs together. All the per-lane loops below shift by less than LANES,
// which has to stay the bit width of WORD.
inline constexpr int LANES = 64;

// Thrown for any construct the parser, the flattener or the ordering does not take, so that a
// netlist is refused rather than simulated with a guessed meaning.
struct SIM_ERROR : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// ---- BLIF as written: models of cells, each cell its lines' words -------------------------------

struct BLIF_CELL
{
    std::string kind;                          // ".names", ".latch", ".subckt"
    std::vector<std::string> args;             // the words after the keyword
    std::vector<std::string> rows;             // a .names cover
    std::map<std::string, std::string> params; // .param (quotes removed)
    std::map<std::string, std::string> attrs;  // .attr (quotes removed)
    // When present, it names the instance in the net and register names made by the flattener;
    // when empty, the flattener numbers the instance instead.
    std::string cname;
};

// A blackbox model gives only the ports of a cell. FLATTENER does not expand it, but looks for a
// built-in behaviour under the same model name.
struct BLIF_MODEL
{
    std::string name;
    bool blackbox = false;
    std::vector<std::string> inputs, outputs;
    std::vector<BLIF_CELL> cells;
};

struct BLIF_FILE
{
    std::vector<BLIF_MODEL> models; // in file order
};

inline std::vector<std::string> split_words(const std::string &s)
{
    std::istringstream in(s);
    std::vector<std::string> w;
    for (std::string t; in >> t;)
        w.push_back(t);
    return w;
}

inline std::string unquote(std::string v)
{
    // Trailing blanks go first, so that a closing quote really is the last character when the pair
    // of quotes is tested. Only one pair is removed, and a lone quote stays as it is.
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r'))
        v.pop_back();
    size_t b = v.find_first_not_of(" \t");
    v = b == std::string::npos ? std::string() : v.substr(b);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
        v = v.substr(1, v.size() - 2);
    return v;
}

// The logical lines of a BLIF text: continuations joined, comments cut (not inside the quoted
// value of an .attr or .param line).
inline std::vector<std::string> blif_lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line, logical;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        logical += line;
        if (!logical.empty() && logical.back() == '\\') {
            // The backslash becomes a blank, so the last word of this line and the first of the
            // next stay apart: "a\" followed by "b" gives the words a and b, not ab.
            logical.back() = ' ';
            continue;
        }
        // Only these two kinds of line carry quoted strings, so only there does a quote protect a
        // '#'. In .attr src "x#1" the value survives whole, while in a .names line the text from
        // the '#' on is dropped.
        const bool quoted = logical.rfind(".attr", 0) == 0 || logical.rfind(".param", 0) == 0;
        bool in_quote = false;
        for (size_t i = 0; i < logical.size(); ++i) {
            if (quoted && logical[i] == '"')
                in_quote = !in_quote;
            if (logical[i] == '#' && !in_quote) {
                logical.resize(i);
                break;
            }
        }
        out.push_back(logical);
        logical.clear();
    }
    if (!logical.empty())
        out.push_back(logical);
    return out;
}

// Reads the logical lines one by one with two cursors: m is the model being filled, and last is
// the cell that later rows, .param, .attr and .cname lines belong to. Names are not resolved here;
// that is FLATTENER's work.
inline BLIF_FILE parse_blif(const std::string &text)
{
    BLIF_FILE f;
    BLIF_MODEL *m = nullptr;
    // Both cursors point into vectors that may reallocate as they grow. That is why each
    // emplace_back is followed at once by taking the address of the new back element, and why a
    // new model also resets last.
    BLIF_CELL *last = nullptr;
    for (const std::string &line : blif_lines(text)) {
        const std::vector<std::string> w = split_words(line);
        if (w.empty())
            continue;
        const std::string &d = w[0];
        // A line that does not start with a dot can only be a cover row, and it is kept as text;
        // its width and output value are checked when the model is instantiated.
        if (d[0] != '.') {
            if (!last || last->kind != ".names")
                throw SIM_ERROR("a cover row outside .names: " + line);
            last->rows.push_back(line);
            continue;
        }
        if (d == ".model") {
            f.models.emplace_back();
            m = &f.models.back();
            m->name = w.size() > 1 ? w[1] : "";
            last = nullptr;
            continue;
        }
        if (!m)
            throw SIM_ERROR("a line before .model: " + line);
        if (d == ".inputs" || d == ".outputs") {
            (d == ".inputs" ? m->inputs : m->outputs).insert((d == ".inputs" ? m->inputs : m->outputs).end(), w.begin() + 1,
                                                             w.end());
        } else if (d == ".blackbox") {
            m->blackbox = true;
        } else if (d == ".end") {
            m = nullptr;
            last = nullptr;
        } else if (d == ".names" || d == ".latch" || d == ".subckt" || d == ".gate") {
            m->cells.emplace_back();
            last = &m->cells.back();
            last->kind = d == ".gate" ? ".subckt" : d;
            last->args.assign(w.begin() + 1, w.end());
        } else if (d == ".conn") {
            if (w.size() != 3)
                throw SIM_ERROR("bad .conn: " + line);
            m->cells.emplace_back();
            last = &m->cells.back();
            // A connection is turned into a one-input cover that copies its input, the same cell
            // as ".names a b" with the row "1 1". Clearing last afterwards makes a following cover
            // row an error instead of a second row of this buffer.
            last->kind = ".names";
            last->args = {w[1], w[2]};
            last->rows = {"1 1"};
            last = nullptr;
        } else if (d == ".param" || d == ".attr") {
            if (!last || w.size() < 2)
                throw SIM_ERROR("a " + d + " line without a cell: " + line);
            // The value is cut from the raw line rather than from the words, so blanks inside it
            // survive. The search for the name starts behind the keyword: for ".attr a 1" a search
            // from the start would find the 'a' of ".attr" itself.
            const size_t at = line.find(w[1], line.find(d) + d.size()) + w[1].size();
            (d == ".param" ? last->params : last->attrs)[w[1]] = unquote(line.substr(at));
        } else if (d == ".cname") {
            if (last && w.size() > 1)
                last->cname = w[1];
        } else if (d == ".default_input_arrival" || d == ".default_output_required" || d == ".input_arrival" ||
                   d == ".output_required" || d == ".clock" || d == ".area" || d == ".delay") {
            // timing and clock notes: no behaviour
        } else {
            throw SIM_ERROR("BLIF keyword the simulator does not know: " + d);
        }
    }
    return f;
}

// ---- the flattened netlist ----------------------------------------------------------------------

enum class COMB_KIND
{
    LUT,
    ADDER,   // in a, b, cin; out sum, cout
    MULT,    // in a[18], b[18]; out[36]
    MEMREAD, // in the address bits; out the word at it
};

// One piece of logic without state. The meaning of the positions in in and out depends on kind,
// and evaluate() relies on exactly the order the flattener pushed them in.
struct COMB
{
    COMB_KIND kind = COMB_KIND::LUT;
    std::vector<int> in, out;
    std::vector<std::string> cubes; // LUT: each row's input part
    bool onset = true;              // LUT: rows give 1 (else 0)
    // MULT only: whether bit 17 of that operand counts as a sign.
    bool a_signed = false, b_signed = false;
    // MEMREAD only: the index into NETLIST::mems of the memory that is read.
    int mem = -1;
};

// One flip-flop with its optional controls. An index of -1 in en, srst or arst means that the
// control does not exist: the register is then always enabled, or never cleared. The flags ending
// in _low invert the control before use.
struct REG
{
    std::string name;      // for pairing power-up values by name
    int d = -1, q = -1, clk = -1;
    bool falling = false;
    // The simulator itself does not read this: SIMULATOR::power_up() takes the starting values
    // from its caller, who has to honour a 0 or 1 here and may choose freely for anything else.
    int init = 2;          // 0, 1; anything else: open
    int en = -1;
    bool en_low = false;
    int srst = -1;         // synchronous clear (or set, srst_val 1)
    bool srst_low = false, srst_when_enabled = false, srst_over_enable = true;
    int srst_val = 0;
    int arst = -1;         // asynchronous clear or set
    bool arst_low = false;
    int arst_val = 0;
};

// A write port, which acts on the rising edge of clk only. The addr and data nets are listed with
// the least significant bit first.
struct MEM_WRITE
{
    int clk = -1, we = -1;
    std::vector<int> addr, data;
};

struct MEM
{
    std::string name;
    // A word is stored in one uint64_t per lane, so width can be at most 64; the blocks built here
    // use 20 and 40.
    int words = 0, width = 0;
    std::vector<MEM_WRITE> writes; // applied in this order at one edge (the last one lands)
};

// The whole design as flat lists that refer to nets by number. Numbers are handed out densely from
// 0, so a plain vector indexed by net can hold the values, the drivers or the last clock levels.
struct NETLIST
{
    std::vector<std::string> net_names;
    std::unordered_map<std::string, int> net_index;
    std::vector<int> inputs, outputs;
    std::vector<std::string> input_names, output_names;
    std::vector<COMB> comb;  // in evaluation order once levelise() ran
    std::vector<REG> regs;
    std::vector<MEM> mems;
    std::vector<int> clock_nets; // nets that clock a register or a memory write

    // Finds the net of that name or makes it. Two places that ask for the same full name are
    // thereby connected, which is how all the wiring in the flattener comes about.
    int net(const std::string &name)
    {
        auto it = net_index.find(name);
        if (it != net_index.end())
            return it->second;
        const int id = static_cast<int>(net_names.size());
        net_names.push_back(name);
        net_index.emplace(name, id);
        return id;
    }
    int fresh(const std::string &name) { return net(name + "~sim" + std::to_string(net_names.size())); }

    // Registers and memories with an open power-up value.
    int open_registers() const
    {
        int n = 0;
        for (const REG &r : regs)
            n += r.init != 0 && r.init != 1;
        return n;
    }
};

namespace detail {

// Compares a parameter with value, putting fallback in its place when the cell does not have it.
// With value "1" and fallback "1" an absent parameter counts as set; with fallback "0" it counts
// as not set.
inline bool param_is(const BLIF_CELL &c, const std::string &name, const std::string &value, const std::string &fallback)
{
    auto it = c.params.find(name);
    return (it == c.params.end() ? fallback : it->second) == value;
}

inline int init_of_attr(const BLIF_CELL &c)
{
    auto it = c.attrs.find("init");
    if (it == c.attrs.end() || it->second.empty())
        return 2;
    // Only the last character, the lowest bit of a binary string, decides: "0001" gives 1, and a
    // last character such as 'x' gives 2, an open value.
    const char v = it->second.back();
    return v == '0' ? 0 : v == '1' ? 1 : 2;
}

// Expands the model hierarchy into the flat lists of a NETLIST. top() makes the port nets,
// instantiate() walks the cells of one model, and subckt() either goes down into another model or
// builds a known cell from COMB, REG and MEM entries. It refers to the parsed file throughout, so
// that file has to outlive it.
class FLATTENER
{
public:
    FLATTENER(const BLIF_FILE &f, NETLIST &nl) : m_file(f), m_nl(nl)
    {
        // emplace keeps the first entry, so if a name occurs twice the earlier model is the one
        // used.
        for (const BLIF_MODEL &m : f.models)
            m_models.emplace(m.name, &m);
    }

    void top(const std::string &name)
    {
        const BLIF_MODEL *t = nullptr;
        if (name.empty()) {
            // Without a name, the first model in file order that has a body is taken.
            for (const BLIF_MODEL &m : m_file.models)
                if (!m.blackbox) {
                    t = &m;
                    break;
                }
        } else if (auto it = m_models.find(name); it != m_models.end()) {
            t = it->second;
        }
        if (!t)
            throw SIM_ERROR("no top model " + name);
        std::map<std::string, int> ports;
        for (const std::string &i : t->inputs) {
            const int n = m_nl.net(i);
            m_nl.inputs.push_back(n);
            m_nl.input_names.push_back(i);
            ports[i] = n;
        }
        for (const std::string &o : t->outputs) {
            const int n = m_nl.net(o);
            m_nl.outputs.push_back(n);
            m_nl.output_names.push_back(o);
            ports[o] = n;
        }
        instantiate(*t, "", ports, 0);
    }

private:
    const BLIF_FILE &m_file;
    NETLIST &m_nl;
    std::map<std::string, const BLIF_MODEL *> m_models;
    int m_blocks = 0;

    void buffer(int from, int to)
    {
        COMB c;
        c.in = {from};
        c.out = {to};
        c.cubes = {"1"};
        m_nl.comb.push_back(c);
    }

    // Adds the cells of m to the netlist. ports maps the model's own port names to nets that exist
    // already in the parent, and prefix is the instance path put before all other names.
    void instantiate(const BLIF_MODEL &m, const std::string &prefix, const std::map<std::string, int> &ports, int depth)
    {
        // A model that instantiates itself, directly or through others, would otherwise recurse
        // without end.
        if (depth > 32)
            throw SIM_ERROR("models nested too deep");
        // Port names resolve to the parent's nets and the rest become local: with the prefix
        // "u1/", an inner net n is "u1/n", whereas a port y is whatever net the parent connected
        // to it.
        auto net = [&](const std::string &name) {
            auto it = ports.find(name);
            return it != ports.end() ? it->second : m_nl.net(prefix + name);
        };
        for (const BLIF_CELL &c : m.cells) {
            if (c.kind == ".names") {
                if (c.args.empty())
                    throw SIM_ERROR(".names without an output");
                COMB l;
                for (size_t i = 0; i + 1 < c.args.size(); ++i)
                    l.in.push_back(net(c.args[i]));
                l.out = {net(c.args.back())};
                bool first = true;
                for (const std::string &row : c.rows) {
                    const std::vector<std::string> w = split_words(row);
                    // A cover without inputs describes a constant, and its row is only the output
                    // value. The row "1" then gives an empty cube and bit "1"; with inputs, "10-
                    // 1" gives the cube "10-" and bit "1".
                    const std::string cube = l.in.empty() ? std::string() : (w.empty() ? std::string() : w[0]);
                    const std::string bit = l.in.empty() ? (w.empty() ? "" : w[0]) : (w.size() > 1 ? w[1] : "");
                    if (cube.size() != l.in.size() || (bit != "0" && bit != "1"))
                        throw SIM_ERROR("bad cover row '" + row + "' of " + c.args.back());
                    // The first row settles whether the rows list the ones or the zeros of the
                    // function. A COMB has a single onset flag for all its cubes, so mixed rows
                    // cannot be represented and are refused.
                    if (first)
                        l.onset = bit == "1";
                    else if (l.onset != (bit == "1"))
                        throw SIM_ERROR("a cover with rows of both values: " + c.args.back());
                    first = false;
                    l.cubes.push_back(cube);
                }
                m_nl.comb.push_back(l);
            } else if (c.kind == ".latch") {
                const auto &a = c.args;
                // The optional last word is the power-up value, so four words are input, output,
                // type and clock. Without the fifth word the value is set to 3, which counts as
                // open.
                if (a.size() != 5 && a.size() != 4)
                    throw SIM_ERROR(".latch without a clock: " + (a.size() > 1 ? a[1] : std::string()));
                REG r;
                r.d = net(a[0]);
                r.q = net(a[1]);
                r.name = prefix + a[1];
                if (a[2] != "re" && a[2] != "fe")
                    throw SIM_ERROR(".latch of type " + a[2] + " (only re and fe are registers)");
                r.falling = a[2] == "fe";
                r.clk = net(a[3]);
                r.init = a.size() == 5 ? std::stoi(a[4]) : 3;
                m_nl.regs.push_back(r);
            } else {
                subckt(c, prefix, net, depth);
            }
        }
    }

    template <class NET>
    void subckt(const BLIF_CELL &c, const std::string &prefix, NET &net, int depth)
    {
        if (c.args.empty())
            throw SIM_ERROR(".subckt without a model");
        const std::string &model = c.args[0];
        std::map<std::string, int> pins;
        for (size_t i = 1; i < c.args.size(); ++i) {
            const size_t eq = c.args[i].find('=');
            if (eq == std::string::npos)
                throw SIM_ERROR("bad pin " + c.args[i] + " of " + model);
            // The actual net is resolved in the enclosing model through its net lambda, while the
            // pin name stays local to the cell.
            pins[c.args[i].substr(0, eq)] = net(c.args[i].substr(eq + 1));
        }
        // The counter runs over the whole flattening and not per model, so two unnamed cells of
        // one kind get different names, such as "adder#0" and "adder#1", and their internal nets
        // are not merged.
        const std::string inst = prefix + (c.cname.empty() ? model + "#" + std::to_string(m_blocks++) : c.cname);
        // An unconnected input pin reads 0 (a net of its own that nothing drives).
        auto pin = [&](const std::string &p) {
            auto it = pins.find(p);
            return it != pins.end() ? it->second : m_nl.net(inst + "/" + p + "~open");
        };
        auto bus = [&](const std::string &p, int n) {
            std::vector<int> v;
            for (int i = 0; i < n; ++i)
                v.push_back(pin(p + "[" + std::to_string(i) + "]"));
            return v;
        };
        // Each port of the inner model is bound before going down, the unconnected ones to an open
        // net of their own, so the inner cells find a net for every port.
        if (auto it = m_models.find(model); it != m_models.end() && !it->second->blackbox) {
            std::map<std::string, int> ports;
            for (const std::string &p : it->second->inputs)
                ports[p] = pin(p);
            for (const std::string &p : it->second->outputs)
                ports[p] = pin(p);
            instantiate(*it->second, inst + "/", ports, depth + 1);
            return;
        }
        if (model.rfind("$_", 0) == 0) {
            register_cell(c, model, pin, prefix);
            return;
        }
        if (model == "adder") {
            COMB a;
            a.kind = COMB_KIND::ADDER;
            a.in = {pin("a"), pin("b"), pin("cin")};
            a.out = {pin("sumout"), pin("cout")};
            m_nl.comb.push_back(a);
            return;
        }
        auto reg = [&](int d, int q, int clk, int init, const std::string &name) {
            REG r;
            r.d = d;
            r.q = q;
            r.clk = clk;
            r.init = init;
            r.name = inst + "/" + name;
            m_nl.regs.push_back(r);
        };
        // Makes a row of registers, one per net of d, and returns their output nets so that stages
        // can be chained. Each register carries the same name as the net it drives, with the
        // instance path in front.
        auto regs = [&](const std::vector<int> &d, const std::string &name, int clk, int init) {
            std::vector<int> q;
            for (size_t i = 0; i < d.size(); ++i) {
                q.push_back(m_nl.net(inst + "/" + name + "[" + std::to_string(i) + "]"));
                reg(d[i], q.back(), clk, init, name + "[" + std::to_string(i) + "]");
            }
            return q;
        };
        auto memory = [&](int words, int width) {
            MEM mem;
            mem.name = inst;
            mem.words = words;
            mem.width = width;
            m_nl.mems.push_back(mem);
            return static_cast<int>(m_nl.mems.size()) - 1;
        };
        // Adds an asynchronous read port and returns its word nets. A synchronous read is made by
        // passing this word on to regs(), which then captures what the memory held before the
        // clock edge.
        auto read = [&](int mem, const std::vector<int> &addr, const std::string &name) {
            COMB r;
            r.kind = COMB_KIND::MEMREAD;
            r.mem = mem;
            r.in = addr;
            for (int i = 0; i < m_nl.mems[mem].width; ++i)
                r.out.push_back(m_nl.net(inst + "/" + name + "[" + std::to_string(i) + "]"));
            m_nl.comb.push_back(r);
            return r.out;
        };
        // Drives only the pins that the instance really connects, each through a buffer, because
        // the block's internal nets have names and numbers of their own.
        auto connect = [&](const std::vector<int> &from, const std::string &p) {
            for (size_t i = 0; i < from.size(); ++i)
                if (auto it = pins.find(p + "[" + std::to_string(i) + "]"); it != pins.end())
                    buffer(from[i], it->second);
        };
        auto write = [&](int mem, int clk, int we, const std::vector<int> &addr, const std::vector<int> &data) {
            m_nl.mems[mem].writes.push_back(MEM_WRITE{clk, we, addr, data});
        };
        const int open = 2;
        if (model == "vexel_ram" || model == "vexel_ram_dc") {
            const bool dc = model == "vexel_ram_dc";
            const int wclk = pin(dc ? "clk0" : "clk"), rclk = pin(dc ? "clk1" : "clk");
            const int mem = memory(512, 40);
            // Only the dual-clock variant has separate pins for the two sides; otherwise wclk and
            // rclk are the same net. In that case a read of the address being written captures the
            // old word, since the register takes its input from the values before the edge.
            write(mem, wclk, pin("we"), bus("wraddr", 9), bus("data", 40));
            const std::vector<int> word = read(mem, bus("rdaddrb", 9), "word");
            const std::vector<int> q = regs(word, "q", rclk, open);
            const bool low = !dc && param_is(c, "port_b_out_power_up", "low", "open");
            const std::vector<int> oq = regs(q, "oq", rclk, low ? 0 : open);
            // Both register stages are built in either case, and the parameter only selects which
            // one reaches qb: after one read clock edge from q, after two from oq. The oq
            // registers therefore appear in the register list even when the output bypasses them.
            const bool out_reg = param_is(c, "port_b_out_clock", dc ? "clock1" : "clock0", "none");
            connect(out_reg ? oq : q, "qb");
        } else if (model == "vexel_ram_tdp") {
            const int clk = pin("clk");
            const int mem = memory(1024, 20);
            const std::vector<int> wa = read(mem, bus("addr", 10), "word_a"), wb = read(mem, bus("addrb", 10), "word_b");
            connect(regs(wa, "q", clk, open), "q");
            connect(regs(wb, "qb", clk, open), "qb");
            write(mem, clk, pin("we"), bus("addr", 10), bus("data", 20));
            // Port b is added after port a, and writes are applied in list order, so when both
            // ports write one address at the same edge the word of datab remains.
            write(mem, clk, pin("web"), bus("addrb", 10), bus("datab", 20));
        } else if (model == "vexel_lutram" || model == "vexel_lutram_ar") {
            const int clk = pin("clk");
            const int mem = memory(32, 20);
            write(mem, clk, pin("we"), bus("wraddr", 5), bus("data", 20));
            const std::vector<int> word = read(mem, bus("rdaddrb", 5), "word");
            if (model == "vexel_lutram_ar") {
                connect(word, "qb");
            } else {
                // The registers just made are the ones from this index on, and only they get the
                // clear. If sclr is not connected its net reads 0, and the active-high clear never
                // acts.
                const size_t first = m_nl.regs.size();
                connect(regs(word, "qb", clk, open), "qb");
                for (size_t i = first; i < m_nl.regs.size(); ++i)
                    m_nl.regs[i].srst = pin("sclr");
            }
        } else if (model == "vexel_mult" || model == "vexel_mult_reg") {
            COMB mul;
            mul.kind = COMB_KIND::MULT;
            mul.a_signed = param_is(c, "a_signed", "1", "0");
            mul.b_signed = param_is(c, "b_signed", "1", "0");
            std::vector<int> a = bus("a", 18), b = bus("b", 18);
            // -1 marks the purely combinational multiplier, for which none of the register stages
            // below are made.
            const int clk = model == "vexel_mult_reg" ? pin("clk") : -1;
            auto power_up = [&](const char *p) { return param_is(c, p, "low", "open") ? 0 : open; };
            // The input stage is present unless the parameter says otherwise, whereas the pipeline
            // and output stages further down are absent unless asked for.
            if (clk >= 0 && param_is(c, "input_reg", "1", "1")) {
                a = regs(a, "ra", clk, power_up("input_reg_power_up"));
                b = regs(b, "rb", clk, power_up("input_reg_power_up"));
            }
            // The operands are laid end to end, a in positions 0 to 17 and b in 18 to 35, which is
            // the layout evaluate() reads.
            mul.in = a;
            mul.in.insert(mul.in.end(), b.begin(), b.end());
            for (int i = 0; i < 36; ++i)
                mul.out.push_back(m_nl.net(inst + "/p[" + std::to_string(i) + "]"));
            m_nl.comb.push_back(mul);
            std::vector<int> out = mul.out;
            if (clk >= 0) {
                const bool pipe = param_is(c, "pipeline_reg", "1", "0"), oreg = param_is(c, "output_reg", "1", "0");
                const std::vector<int> rp = regs(mul.out, "rp", clk, power_up("pipeline_reg_power_up"));
                // The output stage follows the pipeline stage if that is in use, and the bare
                // product if not. With the input, pipeline and output stages all on, operands pass
                // ra and rb at the first edge, rp at the second and ro at the third, so out shows
                // their product after three edges.
                const std::vector<int> ro = regs(pipe ? rp : mul.out, "ro", clk, power_up("output_reg_power_up"));
                out = oreg ? ro : pipe ? rp : mul.out;
            }
            connect(out, "out");
        } else if (model == "vexel_pll") {
            // Its output clock is its reference clock.
            if (auto it = pins.find("outclk"); it != pins.end())
                buffer(pin("refclk"), it->second);
        } else {
            throw SIM_ERROR("a cell with no model in the simulator: " + model);
        }
    }

    // Yosys's register cells: $_DFF_<C>_, $_DFF_<C><R><V>_ (asynchronous clear or set),
    // $_DFFE_<C><E>_, $_DFFE_<C><R><V><E>_, $_SDFF_<C><R><V>_ (synchronous clear or set),
    // $_SDFFE_<C><R><V><E>_ (the clear wins over the enable), $_SDFFCE_<C><R><V><E>_ (the clear acts
    // only while enabled). Letters: P active high (rising edge), N active low (falling edge).
    template <class PIN>
    void register_cell(const BLIF_CELL &c, const std::string &model, PIN &pin, const std::string &prefix)
    {
        const size_t u = model.find('_', 2);
        if (u == std::string::npos || model.back() != '_')
            throw SIM_ERROR("unknown register cell " + model);
        // The name is split at the second underscore, and the final one is dropped. "$_DFFE_PN0P_"
        // gives type "DFFE" and code "PN0P": rising edge, asynchronous control active low, value
        // 0, enable active high. The length of the code tells the variants of one type apart.
        const std::string type = model.substr(2, u - 2), code = model.substr(u + 1, model.size() - u - 2);
        REG r;
        auto low = [&](char l) {
            if (l != 'P' && l != 'N')
                throw SIM_ERROR("unknown register cell " + model);
            return l == 'N';
        };
        auto value = [&](char v) {
            if (v != '0' && v != '1')
                throw SIM_ERROR("unknown register cell " + model);
            return v - '0';
        };
        if (type == "DFF" && code.size() == 1) {
            r.falling = low(code[0]);
        } else if (type == "DFF" && code.size() == 3) {
            r.falling = low(code[0]);
            r.arst = pin("R");
            r.arst_low = low(code[1]);
            r.arst_val = value(code[2]);
        } else if (type == "DFFE" && code.size() == 2) {
            r.falling = low(code[0]);
            r.en = pin("E");
            r.en_low = low(code[1]);
        } else if (type == "DFFE" && code.size() == 4) {
            r.falling = low(code[0]);
            r.arst = pin("R");
            r.arst_low = low(code[1]);
            r.arst_val = value(code[2]);
            r.en = pin("E");
            r.en_low = low(code[3]);
        } else if (type == "SDFF" && code.size() == 3) {
            r.falling = low(code[0]);
            r.srst = pin("R");
            r.srst_low = low(code[1]);
            r.srst_val = value(code[2]);
        } else if ((type == "SDFFE" || type == "SDFFCE") && code.size() == 4) {
            r.falling = low(code[0]);
            r.srst = pin("R");
            r.srst_low = low(code[1]);
            r.srst_val = value(code[2]);
            r.en = pin("E");
            r.en_low = low(code[3]);
            // This is all that separates the two types: it decides in clock_edges() whether a
            // clear needs the enable.
            r.srst_when_enabled = type == "SDFFCE";
        } else {
            throw SIM_ERROR("register cell the simulator does not take: " + model);
        }
        r.clk = pin("C");
        r.d = pin("D");
        r.q = pin("Q");
        r.init = init_of_attr(c);
        // The name is that of the net the output drives, not of the cell instance.
        r.name = m_nl.net_names[r.q];
        (void)prefix;
        m_nl.regs.push_back(r);
    }
};

} // namespace detail

// Orders the logic so that each cell comes after the cells it reads; a combinational loop is an
// error. Also finds the clock nets.
inline void levelise(NETLIST &nl)
{
    const size_t n = nl.net_names.size();
    // Who drives each net: -1 for nobody in the netlist (primary inputs and open pins), -2 for a
    // register, otherwise the index of the logic cell. Any second driver is an error, since the
    // simulator has no rule for resolving two values on a net.
    std::vector<int> driver(n, -1);
    for (size_t i = 0; i < nl.comb.size(); ++i)
        for (int o : nl.comb[i].out) {
            if (driver[o] >= 0)
                throw SIM_ERROR("net driven twice: " + nl.net_names[o]);
            driver[o] = static_cast<int>(i);
        }
    for (const REG &r : nl.regs) {
        if (driver[r.q] >= 0 || driver[r.q] == -2)
            throw SIM_ERROR("net driven twice: " + nl.net_names[r.q]);
        driver[r.q] = -2;
    }
    // 0 is not visited, 1 is on the stack, 2 is placed in order. Meeting a cell in state 1 again
    // means that the path has come back to itself, which is a loop.
    std::vector<int> order, state(nl.comb.size(), 0);
    order.reserve(nl.comb.size());
    // Depth-first with an explicit stack (deep logic must not overflow the call stack).
    for (size_t root = 0; root < nl.comb.size(); ++root) {
        if (state[root])
            continue;
        std::vector<std::pair<int, size_t>> stack = {{static_cast<int>(root), 0}};
        state[root] = 1;
        while (!stack.empty()) {
            // c and k refer into the stack's top entry, and k remembers which input to look at
            // next. The push below can reallocate the stack and leave both dangling, so k is
            // advanced before it and neither is used after it.
            auto &[c, k] = stack.back();
            if (k < nl.comb[c].in.size()) {
                const int d = driver[nl.comb[c].in[k++]];
                // Inputs, open pins and register outputs need no ordering. This also means that a
                // feedback path through a register does not count as a loop.
                if (d < 0)
                    continue;
                if (state[d] == 1)
                    throw SIM_ERROR("a combinational loop through " + nl.net_names[nl.comb[d].out[0]]);
                if (state[d] == 0) {
                    state[d] = 1;
                    stack.push_back({d, 0});
                }
                continue;
            }
            state[c] = 2;
            // A cell is appended only when all its inputs have been followed, so the cells it
            // reads are already in order.
            order.push_back(c);
            stack.pop_back();
        }
    }
    std::vector<COMB> sorted;
    sorted.reserve(order.size());
    for (int i : order)
        sorted.push_back(std::move(nl.comb[i]));
    nl.comb = std::move(sorted);
    // The set removes duplicates, so a net that clocks many registers is compared once per round.
    std::set<int> clocks;
    for (const REG &r : nl.regs)
        clocks.insert(r.clk);
    for (const MEM &m : nl.mems)
        for (const MEM_WRITE &w : m.writes)
            clocks.insert(w.clk);
    nl.clock_nets.assign(clocks.begin(), clocks.end());
}

// Parses, flattens and orders one text. The ordering comes last because it needs every driver to
// be known. The result keeps its own copies of all names, so the parsed file can be dropped on
// return.
inline NETLIST netlist_of(const std::string &text, const std::string &top = "")
{
    const BLIF_FILE f = parse_blif(text);
    NETLIST nl;
    detail::FLATTENER(f, nl).top(top);
    levelise(nl);
    return nl;
}

inline NETLIST read_netlist(const std::string &path, const std::string &top = "")
{
    std::ifstream in(path);
    if (!in)
        throw SIM_ERROR("cannot read " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    return netlist_of(ss.str(), top);
}

// The primary inputs that reach a clock net through logic alone (those the clock steps drive).
inline std::set<std::string> clock_inputs(const NETLIST &nl)
{
    std::vector<int> driver(nl.net_names.size(), -1);
    for (size_t i = 0; i < nl.comb.size(); ++i)
        for (int o : nl.comb[i].out)
            driver[o] = static_cast<int>(i);
    std::set<int> seen;
    std::vector<int> todo(nl.clock_nets.begin(), nl.clock_nets.end());
    while (!todo.empty()) {
        const int n = todo.back();
        todo.pop_back();
        if (!seen.insert(n).second)
            continue;
        // Only covers and buffers are followed; the walk ends at registers, which are not entered
        // as drivers here. All inputs of such a cell are taken: if a clock net is the AND of clk
        // and gate, both names are returned.
        if (driver[n] >= 0 && nl.comb[driver[n]].kind == COMB_KIND::LUT)
            for (int i : nl.comb[driver[n]].in)
                todo.push_back(i);
    }
    std::set<std::string> names;
    for (size_t i = 0; i < nl.inputs.size(); ++i)
        if (seen.count(nl.inputs[i]))
            names.insert(nl.input_names[i]);
    return names;
}

// ---- simulation ---------------------------------------------------------------------------------

class SIMULATOR
{
public:
    explicit SIMULATOR(const NETLIST &nl) : m_nl(nl), m_v(nl.net_names.size(), 0), m_last_clock(nl.net_names.size(), 0)
    {
        m_mem.resize(nl.mems.size());
        for (size_t m = 0; m < nl.mems.size(); ++m)
            m_mem[m].assign(static_cast<size_t>(LANES) * nl.mems[m].words, 0);
    }

    // Power-up: each register's value per lane (a word per register), memories all 0 unless
    // fill gives each word (lane, memory, word) a value.
    void power_up(const std::vector<WORD> &reg_values)
    {
        std::fill(m_v.begin(), m_v.end(), 0);
        for (size_t i = 0; i < m_nl.regs.size(); ++i)
            m_v[m_nl.regs[i].q] = reg_values[i];
        for (auto &m : m_mem)
            std::fill(m.begin(), m.end(), 0);
        settle();
        // The levels reached at power-up are the reference for the first step, so a clock net that
        // is already high does not count as having risen.
        for (int c : m_nl.clock_nets)
            m_last_clock[c] = m_v[c];
    }
    // The contents are laid out lane by lane: word a of lane l is at l * words + a, so in a memory
    // of 512 words, word 3 of lane 2 is at 1027. After a change here the read ports follow only
    // once settle() has run.
    std::vector<uint64_t> &memory(int m) { return m_mem[m]; }

    // Only stores the value, and nothing downstream moves until the logic is evaluated. It is
    // meant for primary inputs, as a net driven by logic is overwritten at the next evaluation.
    void set(int net, WORD value) { m_v[net] = value; }
    WORD get(int net) const { return m_v[net]; }

    // The logic and the asynchronous clears settle on the present inputs and state.
    void settle()
    {
        // A clear can change a register whose output feeds, through logic, the clear of another,
        // so logic and clears alternate. A round without a change ends it, and the logic evaluated
        // in that round then already agrees with all registers.
        for (int round = 0; round < 8; ++round) {
            evaluate();
            bool changed = false;
            for (const REG &r : m_nl.regs) {
                if (r.arst < 0)
                    continue;
                const WORD act = m_v[r.arst] ^ (r.arst_low ? ~WORD(0) : 0);
                // Lanes where the control is active take the fixed value and the rest keep their
                // state; no clock is involved.
                const WORD next = (act & (r.arst_val ? ~WORD(0) : 0)) | (~act & m_v[r.q]);
                if (next != m_v[r.q]) {
                    m_v[r.q] = next;
                    changed = true;
                }
            }
            if (!changed)
                return;
        }
    }

    // The clock inputs have taken new values (set before): every register and memory port whose
    // clock edges takes its next state from the values before, in the edges' instant.
    void clock_edges(const std::vector<WORD> &before)
    {
        // Only the logic is evaluated here, to carry the new levels to derived clock nets. Clears
        // act in the settle() at the end of a round, after the captured values are stored, so an
        // active clear overrides what the edge loaded.
        settle_logic_only();
        // Each round handles the clock nets that moved in the one before. If a register divides
        // clk and its output clocks a second register, round one updates the divider, round two
        // the second register, and round three finds no change and returns. The second register
        // still reads its data from before, as though both edges came together.
        for (int round = 0; round < 8; ++round) {
            bool any = false;
            for (int c : m_nl.clock_nets)
                any |= m_v[c] != m_last_clock[c];
            if (!any)
                return;
            std::vector<std::pair<int, WORD>> updates;
            for (const REG &r : m_nl.regs) {
                const WORD now = m_v[r.clk], last = m_last_clock[r.clk];
                // One bit per lane: the lanes differ in their clocks, so a register may be clocked
                // in some runs and hold in others.
                const WORD edge = r.falling ? (last & ~now) : (~last & now);
                if (!edge)
                    continue;
                const WORD q = before[r.q], d = before[r.d];
                const WORD en = r.en < 0 ? ~WORD(0) : before[r.en] ^ (r.en_low ? ~WORD(0) : 0);
                const WORD sr = r.srst < 0 ? 0 : before[r.srst] ^ (r.srst_low ? ~WORD(0) : 0);
                const WORD sv = r.srst_val ? ~WORD(0) : 0;
                WORD next;
                // The two forms differ when the clear is active and the enable is not. With q = 1,
                // clear value 0, sr = 1 and en = 0, the first form keeps 1 and the second gives 0.
                if (r.srst_when_enabled)
                    next = (en & ((sr & sv) | (~sr & d))) | (~en & q);
                else
                    next = (sr & sv) | (~sr & ((en & d) | (~en & q)));
                // The result is only noted down, because a register output may itself be a clock
                // net; changing it now would make edges appear in the middle of this round for the
                // registers still to come.
                updates.push_back({r.q, (edge & next) | (~edge & m_v[r.q])});
            }
            for (size_t m = 0; m < m_nl.mems.size(); ++m)
                for (const MEM_WRITE &w : m_nl.mems[m].writes) {
                    const WORD now = m_v[w.clk], last = m_last_clock[w.clk];
                    // Enable, address and data are all taken from before the edge, like the inputs
                    // of registers, and the memory is changed in place. Read ports show the new
                    // word only after the settle() below.
                    const WORD go = (~last & now) & before[w.we];
                    if (!go)
                        continue;
                    for (int lane = 0; lane < LANES; ++lane) {
                        if (!((go >> lane) & 1))
                            continue;
                        const size_t a = address(before, w.addr, lane);
                        if (a >= static_cast<size_t>(m_nl.mems[m].words))
                            continue;
                        uint64_t word = 0;
                        for (size_t b = 0; b < w.data.size(); ++b)
                            word |= ((before[w.data[b]] >> lane) & 1) << b;
                        m_mem[m][static_cast<size_t>(lane) * m_nl.mems[m].words + a] = word;
                    }
                }
            // The levels are recorded before the updates are stored. The other way round, the
            // change of a divided clock would be noted as already seen, and the registers it
            // clocks would never get their edge.
            for (int c : m_nl.clock_nets)
                m_last_clock[c] = m_v[c];
            for (const auto &[q, value] : updates)
                m_v[q] = value;
            settle();
        }
        // Reached when the eighth round still found a moving clock net, for example where a
        // register's output keeps changing its own clock.
        throw SIM_ERROR("clock edges do not settle");
    }

    const std::vector<WORD> &values() const { return m_v; }

private:
    const NETLIST &m_nl;
    std::vector<WORD> m_v, m_last_clock;
    std::vector<std::vector<uint64_t>> m_mem; // [memory][lane * words + word]

    // Builds one lane's address with bits[0] as the lowest bit: nets reading 1, 0, 1 give 5.
    static size_t address(const std::vector<WORD> &v, const std::vector<int> &bits, int lane)
    {
        size_t a = 0;
        for (size_t b = 0; b < bits.size(); ++b)
            a |= static_cast<size_t>((v[bits[b]] >> lane) & 1) << b;
        return a;
    }

    void settle_logic_only() { evaluate(); }

    // One pass over the cells brings all logic up to date, since levelise() placed every cell
    // behind those it reads. Register outputs and inputs are taken as they stand.
    void evaluate()
    {
        for (const COMB &c : m_nl.comb) {
            switch (c.kind) {
            case COMB_KIND::LUT: {
                WORD r = 0;
                for (const std::string &cube : c.cubes) {
                    WORD t = ~WORD(0);
                    // A cube is the AND of its literals, and any character other than 0 and 1
                    // leaves the input out: "1-0" becomes in[0] & ~in[2]. The loop stops early
                    // once no lane matches. An empty cube matches in all lanes, which is how
                    // constants work.
                    for (size_t i = 0; i < cube.size() && t; ++i)
                        if (cube[i] == '1')
                            t &= m_v[c.in[i]];
                        else if (cube[i] == '0')
                            t &= ~m_v[c.in[i]];
                    r |= t;
                }
                // Rows that list the zeros are inverted. A cover without rows is constant 0
                // whichever way the flag stands.
                m_v[c.out[0]] = c.onset ? r : (c.cubes.empty() ? 0 : ~r);
                break;
            }
            case COMB_KIND::ADDER: {
                const WORD a = m_v[c.in[0]], b = m_v[c.in[1]], ci = m_v[c.in[2]];
                m_v[c.out[0]] = a ^ b ^ ci;
                // The carry is the majority of the three inputs: 1, 1, 0 gives sum 0 and carry 1.
                m_v[c.out[1]] = (a & b) | (a & ci) | (b & ci);
                break;
            }
            case COMB_KIND::MULT: {
                std::vector<WORD> out(36, 0);
                for (int lane = 0; lane < LANES; ++lane) {
                    auto operand = [&](size_t from, bool is_signed) {
                        uint64_t x = 0;
                        for (size_t b = 0; b < 18; ++b)
                            x |= ((m_v[c.in[from + b]] >> lane) & 1) << b;
                        int64_t s = static_cast<int64_t>(x);
                        // For a signed operand bit 17 weighs -2^17 instead of +2^17, so 2^18 is
                        // subtracted when it is set: 262143, all 18 bits set, becomes -1.
                        if (is_signed && (x >> 17) & 1)
                            s -= int64_t(1) << 18;
                        return s;
                    };
                    // The operands have at most 18 bits, so the product fits easily in 64 bits.
                    // The conversion to unsigned keeps the two's complement pattern, and its low
                    // 36 bits are the result for signed, unsigned and mixed operands alike.
                    const uint64_t p = static_cast<uint64_t>(operand(0, c.a_signed) * operand(18, c.b_signed));
                    for (int b = 0; b < 36; ++b)
                        out[b] |= ((p >> b) & 1) << lane;
                }
                for (int b = 0; b < 36; ++b)
                    m_v[c.out[b]] = out[b];
                break;
            }
            case COMB_KIND::MEMREAD: {
                const int words = m_nl.mems[c.mem].words;
                std::vector<WORD> out(c.out.size(), 0);
                for (int lane = 0; lane < LANES; ++lane) {
                    const size_t a = address(m_v, c.in, lane);
                    // Each lane has its own copy of the memory and its own address, so the read
                    // goes lane by lane. An address past the last word reads 0, just as a write
                    // there is skipped.
                    const uint64_t w = a < static_cast<size_t>(words) ? m_mem[c.mem][static_cast<size_t>(lane) * words + a] : 0;
                    for (size_t b = 0; b < out.size(); ++b)
                        out[b] |= ((w >> b) & 1) << lane;
                }
                for (size_t b = 0; b < out.size(); ++b)
                    m_v[c.out[b]] = out[b];
                break;
            }
            }
        }
    }
};

} // namespace provemut
