// BLIF import into the atom netlist.
#include "host/flow/blif/blif_reader.h"

#include "host/design/cdb/cdb_cga_interface.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_netlist_stats.h"
#include "host/flow/blif/blif_primitives.h"
#include "host/support/gen/gen_progress.h"
#include "host/support/gen/gen_text.h"
#include "host/design/hdb/hdb_instance_name.h"

namespace {

// The LUT mask of a cover of count rows (row(i) the text of row i); see blif_cover_to_lut_mask.
template <class ROW> bool cover_to_lut_mask(size_t count, ROW row, int k, unsigned long long &mask, std::string &why)
{
    if (k < 0 || k > 6) {
        why = "a LUT mask holds at most 6 inputs";
        return false;
    }
    int out_value = -1;
    const unsigned n = 1u << k;
    uint64_t covered = 0; // bit m: input combination m is covered
    for (size_t i = 0; i < count; ++i) {
        std::string_view r = row(i), pattern, value;
        size_t sp = r.find(' ');
        if (k == 0) {
            if (sp != std::string_view::npos) {
                why = "a cover without inputs has only the value on each line";
                return false;
            }
            value = r;
        } else {
            if (sp == std::string_view::npos) {
                why = "expected an input pattern and an output value";
                return false;
            }
            pattern = r.substr(0, sp);
            value = r.substr(sp + 1);
        }
        if (value != "0" && value != "1") {
            why = "the output value must be 0 or 1";
            return false;
        }
        if (static_cast<int>(pattern.size()) != k) {
            why = "the pattern has " + std::to_string(pattern.size()) + " characters for " + std::to_string(k) + " inputs";
            return false;
        }
        // The combinations a pattern covers: the bits it fixes must match, the others are free.
        unsigned care = 0, ones = 0;
        for (int b = 0; b < k; ++b) {
            char ch = pattern[b];
            if (ch != '0' && ch != '1' && ch != '-') {
                why = "pattern character '";
                why.push_back(ch);
                why += "' (expected 0, 1 or -)";
                return false;
            }
            if (ch != '-') {
                care |= 1u << b;
                ones |= static_cast<unsigned>(ch - '0') << b;
            }
        }
        int v = value[0] - '0';
        if (out_value >= 0 && v != out_value) {
            why = "the cover mixes rows of value 0 and 1";
            return false;
        }
        out_value = v;
        for (unsigned m = 0; m < n; ++m)
            if ((m & care) == ones)
                covered |= uint64_t(1) << m;
    }
    // An empty cover is constant 0; an OFF-set cover is the complement of its rows.
    mask = 0;
    for (unsigned m = 0; m < 64; ++m) {
        bool c = (covered >> (m % n)) & 1u;
        bool f = out_value == 0 ? !c : (out_value == 1 && c);
        if (f)
            mask |= 1ull << (63 - m);
    }
    return true;
}

struct BLIF_LINE
{
    int line = 0; // line number of the first physical line
    std::vector<std::string> tokens;
    std::string text; // the logical line, comment removed
};

struct BLIF_COMMAND
{
    enum KIND { NAMES, LATCH, SUBCKT, CONN } kind = NAMES;
    int line = 0;
    std::vector<std::string> args;         // .names signals / .latch fields / .subckt formal=actual / .conn from to
    std::string model;                     // .subckt / .gate
    std::vector<std::pair<std::string, int>> rows; // cover rows with their line
    std::vector<std::pair<std::string, std::string>> params;
    std::vector<int> param_lines;          // the line of each .param
    std::vector<std::pair<std::string, std::string>> attrs; // .attr lines
    std::string cname;                     // .cname: the cell's name
};

struct BLIF_MODEL
{
    std::string name;
    int line = 0;
    std::vector<std::pair<std::string, int>> inputs, outputs;
    std::deque<BLIF_COMMAND> commands; // a deque: a command keeps its place while later ones are added
    std::unordered_map<std::string, int> cnames; // .cname names of its cells, with their line
    bool blackbox = false;
    bool ended = false;
};

class BLIF_ERROR_EXCEPTION
{
public:
    explicit BLIF_ERROR_EXCEPTION(std::string t) : text(std::move(t)) {}
    std::string text;
};

class BLIF_READER
{
public:
    // bytes: the size of the text, for the progress of the import.
    BLIF_READER(std::string label, const BLIF_READ_OPTIONS &options, long long bytes)
        : m_label(std::move(label)), m_options(options), m_bytes(bytes)
    {
    }

    BLIF_READ_RESULT run(std::istream &in)
    {
        BLIF_READ_RESULT res;
        // The progress of the import, counted in bytes: the text read, then the top model's
        // commands elaborated (as a share of the text).
        m_progress.emplace("import", 2 * m_bytes, m_bytes >= PROGRESS_LARGE_BYTES);
        try {
            parse(in);
            if (m_models.empty())
                fail_file("no .model in the file");
            for (size_t i = 0; i < m_models.size(); ++i)
                m_model_index.emplace(m_models[i].name, i);
            const BLIF_MODEL &top = choose_top();
            check_expansion(static_cast<size_t>(&top - m_models.data()));
            auto nl = std::make_unique<CDB_ATOM_NETLIST>(top.name);
            std::vector<std::string> stack;
            elaborate(top, *nl, stack);
            warn_undriven();
            for (const auto &cyc : cdb_find_combinational_cycles(*nl)) {
                std::string names;
                for (size_t i = 0; i < cyc.size() && i < 20; ++i)
                    names += (i ? " " : "") + cyc[i];
                if (cyc.size() > 20)
                    names += " ... (" + std::to_string(cyc.size()) + " signals)";
                m_warnings.push_back(m_label + ": combinational cycle through " + names);
            }
            res.netlist = std::move(nl);
            m_progress->update(2 * m_bytes);
        } catch (const BLIF_ERROR_EXCEPTION &e) {
            res.error = e.text;
        }
        m_progress.reset();
        res.warnings = std::move(m_warnings);
        return res;
    }

private:
    [[noreturn]] void fail(int line, const std::string &text)
    {
        throw BLIF_ERROR_EXCEPTION(m_label + ":" + std::to_string(line) + ": " + text);
    }
    // An error of the whole file (no line to name).
    [[noreturn]] void fail_file(const std::string &text) { throw BLIF_ERROR_EXCEPTION(m_label + ": " + text); }

    // The model to import: the one the options name, else the one no other model instantiates;
    // of several such, the first (as ABC takes it; Yosys writes its top first).
    const BLIF_MODEL &choose_top()
    {
        if (!m_options.top.empty()) {
            const BLIF_MODEL *m = find_model(m_options.top);
            if (!m)
                fail_file("no model '" + m_options.top + "' to import as the top (the file defines " +
                          model_list([](const BLIF_MODEL &) { return true; }) + ")");
            if (m->blackbox)
                fail(m->line, "the top model '" + m->name + "' is a .blackbox");
            return *m;
        }
        std::unordered_set<std::string> used;
        for (const BLIF_MODEL &m : m_models)
            for (const BLIF_COMMAND &c : m.commands)
                if (c.kind == BLIF_COMMAND::SUBCKT)
                    used.insert(c.model);
        auto is_root = [&](const BLIF_MODEL &m) { return !m.blackbox && !used.count(m.name); };
        std::vector<const BLIF_MODEL *> roots;
        for (const BLIF_MODEL &m : m_models)
            if (is_root(m))
                roots.push_back(&m);
        if (roots.size() > 1)
            m_warnings.push_back(m_label + ": " + std::to_string(roots.size()) + " models are instantiated by no other (" +
                                 model_list(is_root) + "); the first, '" + roots[0]->name +
                                 "', is the top (choose another with --top)");
        // No root: the models instantiate each other; elaborating the first reports it.
        return roots.empty() ? m_models.front() : *roots[0];
    }

    // The names of the models that pass a test, the first few of them.
    template <class F> std::string model_list(F test) const
    {
        std::string list;
        size_t n = 0;
        for (const BLIF_MODEL &m : m_models)
            if (test(m) && n++ < 8)
                list += (list.empty() ? "'" : ", '") + m.name + "'";
        return n > 8 ? list + ", ..." : list;
    }

    // ---- lexing and parsing ------------------------------------------------------------------

    // Cuts the comment off a physical line. In .attr and .param lines a '#' inside a quoted value
    // belongs to the value.
    static void strip_comment(std::string &phys)
    {
        size_t hash = phys.find('#');
        if (hash == std::string::npos)
            return;
        size_t first = phys.find_first_not_of(" \t");
        if (phys.compare(first, 6, ".attr ") == 0 || phys.compare(first, 7, ".param ") == 0) {
            bool quoted = false;
            for (size_t i = first; i < phys.size(); ++i) {
                if (phys[i] == '"')
                    quoted = !quoted;
                else if (phys[i] == '\\' && quoted)
                    ++i;
                else if (phys[i] == '#' && !quoted) {
                    phys.erase(i);
                    return;
                }
            }
            return;
        }
        phys.erase(hash);
    }

    // The text of a logical line after its first n tokens, without surrounding blanks.
    static std::string text_after_tokens(const std::string &text, int n)
    {
        size_t p = 0;
        for (int i = 0; i < n; ++i) {
            p = text.find_first_not_of(" \t", p);
            p = p == std::string::npos ? p : text.find_first_of(" \t", p);
            if (p == std::string::npos)
                return {};
        }
        p = text.find_first_not_of(" \t", p);
        if (p == std::string::npos)
            return {};
        return text.substr(p, text.find_last_not_of(" \t") + 1 - p);
    }

    // Splits on blanks as stream extraction does, reusing the token strings of the last line.
    static void tokenize(const std::string &text, std::vector<std::string> &tokens)
    {
        size_t n = 0;
        const char *p = text.data(), *end = p + text.size();
        auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
        while (p < end) {
            while (p < end && blank(*p))
                ++p;
            const char *b = p;
            while (p < end && !blank(*p))
                ++p;
            if (p == b)
                break;
            if (n < tokens.size())
                tokens[n].assign(b, p);
            else
                tokens.emplace_back(b, p);
            ++n;
        }
        tokens.resize(n);
    }

    // The next logical line into out (its text and tokens reuse out's room).
    bool next_line(std::istream &in, BLIF_LINE &out)
    {
        std::string &logical = out.text;
        std::string &phys = m_physical_line;
        logical.clear();
        bool have = false;
        while (std::getline(in, phys)) {
            ++m_line_no;
            m_bytes_read += static_cast<long long>(phys.size()) + 1;
            if ((m_line_no & 0xFFF) == 0)
                m_progress->update(m_bytes_read);
            if (!phys.empty() && phys.back() == '\r')
                phys.pop_back();
            strip_comment(phys);
            if (!have) {
                out.line = m_line_no;
                have = true;
            }
            // A trailing backslash continues the line.
            size_t end = phys.find_last_not_of(" \t");
            if (end != std::string::npos && phys[end] == '\\') {
                logical.append(phys, 0, end);
                logical += ' ';
                continue;
            }
            logical += phys;
            tokenize(logical, out.tokens);
            if (out.tokens.empty()) {
                logical.clear();
                have = false;
                continue;
            }
            m_last_line = m_line_no;
            return true;
        }
        if (have && !logical.empty()) {
            tokenize(logical, out.tokens);
            m_last_line = m_line_no;
            return !out.tokens.empty();
        }
        m_last_line = m_line_no;
        return false;
    }

    void parse(std::istream &in)
    {
        BLIF_LINE l;
        BLIF_MODEL *cur = nullptr;
        BLIF_COMMAND *last_cmd = nullptr; // the command cover rows and params attach to
        std::set<std::string> model_names;
        while (next_line(in, l)) {
            const std::string &d = l.tokens[0];
            if (d[0] != '.') {
                if (!cur || !last_cmd || last_cmd->kind != BLIF_COMMAND::NAMES)
                    fail(l.line, "unexpected text '" + d + "' outside a .names cover");
                if (l.tokens.size() > 2)
                    fail(l.line, "bad cover line: expected 'PATTERN VALUE'");
                std::string &row = last_cmd->rows.emplace_back(l.tokens[0], l.line).first;
                if (l.tokens.size() == 2) {
                    row += ' ';
                    row += l.tokens[1];
                }
                continue;
            }
            if (d == ".model") {
                if (cur && !cur->ended)
                    fail(l.line, "missing .end for model '" + cur->name + "' (started at line " +
                                     std::to_string(cur->line) + ")");
                if (l.tokens.size() < 2)
                    fail(l.line, ".model needs a name");
                if (!model_names.insert(l.tokens[1]).second)
                    fail(l.line, "model '" + l.tokens[1] + "' is defined twice");
                m_models.emplace_back();
                cur = &m_models.back();
                cur->name = l.tokens[1];
                cur->line = l.line;
                last_cmd = nullptr;
                continue;
            }
            if (!cur || cur->ended)
                fail(l.line, "'" + d + "' outside a .model");
            if (d == ".end") {
                cur->ended = true;
                last_cmd = nullptr;
            } else if (d == ".inputs" || d == ".outputs") {
                auto &v = d == ".inputs" ? cur->inputs : cur->outputs;
                for (size_t i = 1; i < l.tokens.size(); ++i)
                    v.emplace_back(l.tokens[i], l.line);
                last_cmd = nullptr;
            } else if (d == ".names") {
                if (l.tokens.size() < 2)
                    fail(l.line, ".names needs an output signal");
                last_cmd = &add_command(*cur, BLIF_COMMAND::NAMES, l.line, {l.tokens.begin() + 1, l.tokens.end()});
            } else if (d == ".latch") {
                if (l.tokens.size() < 3 || l.tokens.size() > 6)
                    fail(l.line, ".latch takes INPUT OUTPUT [TYPE CONTROL] [INIT]");
                last_cmd = &add_command(*cur, BLIF_COMMAND::LATCH, l.line, {l.tokens.begin() + 1, l.tokens.end()});
            } else if (d == ".subckt" || d == ".gate") {
                if (l.tokens.size() < 2)
                    fail(l.line, d + " needs a model name");
                for (size_t i = 2; i < l.tokens.size(); ++i) {
                    const std::string &a = l.tokens[i];
                    if (a.find('=') == std::string::npos || a.front() == '=' || a.back() == '=')
                        fail(l.line, "bad connection '" + a + "' in " + d + " (expected FORMAL=ACTUAL)");
                }
                last_cmd = &add_command(*cur, BLIF_COMMAND::SUBCKT, l.line, {l.tokens.begin() + 2, l.tokens.end()});
                last_cmd->model = l.tokens[1];
            } else if (d == ".conn") {
                if (l.tokens.size() != 3)
                    fail(l.line, ".conn takes FROM TO (the signal TO is driven by FROM)");
                add_command(*cur, BLIF_COMMAND::CONN, l.line, {l.tokens[1], l.tokens[2]});
                last_cmd = nullptr;
            } else if (d == ".blackbox") {
                cur->blackbox = true;
                last_cmd = nullptr;
            } else if (d == ".param" || d == ".attr") {
                if (!last_cmd)
                    fail(l.line, d + " must follow a cell (.names, .latch, .subckt or .gate)");
                if (l.tokens.size() < 2)
                    fail(l.line, d + " needs a name");
                (d == ".param" ? last_cmd->params : last_cmd->attrs).emplace_back(l.tokens[1], text_after_tokens(l.text, 2));
                if (d == ".param")
                    last_cmd->param_lines.push_back(l.line);
            } else if (d == ".cname") {
                if (!last_cmd)
                    fail(l.line, ".cname must follow a cell (.names, .latch, .subckt or .gate)");
                if (l.tokens.size() != 2)
                    fail(l.line, ".cname takes one name");
                if (!last_cmd->cname.empty())
                    fail(l.line, "the cell already has the name '" + last_cmd->cname + "'");
                auto [it, fresh] = cur->cnames.emplace(l.tokens[1], l.line);
                if (!fresh)
                    fail(l.line, "cell name '" + l.tokens[1] + "' is given twice (first at line " +
                                     std::to_string(it->second) + ")");
                last_cmd->cname = l.tokens[1];
            } else if (d == ".clock" || d == ".area" || d == ".delay" || d == ".wire_load_slope" ||
                       d == ".input_arrival" || d == ".output_required" || d == ".default_input_arrival" ||
                       d == ".default_output_required" || d == ".default_input_drive" ||
                       d == ".default_output_load" || d == ".input_drive" || d == ".output_load" || d == ".wire") {
                // Timing and naming annotations: clocks come from the SDC file.
            } else {
                fail(l.line, "unknown directive '" + d + "'");
            }
        }
        if (cur && !cur->ended)
            fail(m_last_line, "missing .end for model '" + cur->name + "' (started at line " + std::to_string(cur->line) + ")");
    }

    static BLIF_COMMAND &add_command(BLIF_MODEL &m, BLIF_COMMAND::KIND kind, int line, std::vector<std::string> args)
    {
        BLIF_COMMAND &c = m.commands.emplace_back();
        c.kind = kind;
        c.line = line;
        c.args = std::move(args);
        return c;
    }

    // ---- limits of the expanded design --------------------------------------------------------

    // Before elaborating from the model of index top: the hierarchy is at most
    // BLIF_MAX_HIERARCHY_DEPTH levels deep, no model instantiates itself, and the design expands
    // to at most BLIF_MAX_EXPANDED_CELLS cells and instances. One walk over the models (not over
    // the expanded design), without recursion.
    void check_expansion(size_t top)
    {
        m_model_index.clear();
        for (size_t i = 0; i < m_models.size(); ++i)
            m_model_index.emplace(m_models[i].name, i);
        const uint64_t cap = BLIF_MAX_EXPANDED_CELLS + 1;
        struct SIZE
        {
            uint64_t cells = 0;
            int depth = 0;
            int state = 0; // 0 not seen, 1 on the walk, 2 done
        };
        std::vector<SIZE> size(m_models.size());
        struct FRAME
        {
            size_t model, next;
        };
        std::vector<FRAME> walk{{top, 0}};
        size[top].state = 1;
        while (!walk.empty()) {
            FRAME &f = walk.back();
            const BLIF_MODEL &m = m_models[f.model];
            if (f.next < m.commands.size()) {
                const BLIF_COMMAND &c = m.commands[f.next++];
                if (c.kind != BLIF_COMMAND::SUBCKT)
                    continue;
                auto it = m_model_index.find(c.model);
                if (it == m_model_index.end() || m_models[it->second].blackbox)
                    continue;
                SIZE &child = size[it->second];
                if (child.state == 1)
                    fail(c.line, "model '" + c.model + "' instantiates itself");
                if (child.state == 0) {
                    if (walk.size() >= static_cast<size_t>(BLIF_MAX_HIERARCHY_DEPTH))
                        fail(c.line, "the hierarchy is deeper than " + std::to_string(BLIF_MAX_HIERARCHY_DEPTH) +
                                         " levels here (model '" + c.model + "')");
                    child.state = 1;
                    walk.push_back({it->second, 0});
                }
                continue;
            }
            // Every instance of the model is done: its size is known.
            SIZE &own = size[f.model];
            own.cells = m.inputs.size() + m.outputs.size();
            for (const BLIF_COMMAND &c : m.commands) {
                uint64_t add = 1;
                auto it = c.kind == BLIF_COMMAND::SUBCKT ? m_model_index.find(c.model) : m_model_index.end();
                if (it != m_model_index.end() && !m_models[it->second].blackbox) {
                    add += size[it->second].cells;
                    own.depth = std::max(own.depth, size[it->second].depth + 1);
                    if (own.depth >= BLIF_MAX_HIERARCHY_DEPTH)
                        fail(c.line, "the hierarchy is deeper than " + std::to_string(BLIF_MAX_HIERARCHY_DEPTH) +
                                         " levels here (model '" + c.model + "')");
                }
                own.cells = std::min(cap, own.cells + add);
            }
            if (own.cells >= cap)
                fail(m.line, "model '" + m.name + "' expands to more than " + std::to_string(BLIF_MAX_EXPANDED_CELLS) +
                                 " cells and instances");
            own.state = 2;
            walk.pop_back();
        }
    }

    // ---- elaboration -------------------------------------------------------------------------

    struct PENDING
    {
        CDB_ATOM_ITERM *iterm;
        const std::string *signal; // a name the model or the scope keeps
        int line;
    };

    // What drives a signal of a model: an output term, a constant (a .names without inputs), or
    // another signal (.conn FROM TO makes FROM the driver of TO).
    struct DRIVER
    {
        CDB_ATOM_OTERM *oterm = nullptr;
        int constant = -1;                  // 0 or 1
        std::string_view alias;             // .conn: the driving signal (empty: none)
        int line = 0;
        bool undriven = false;              // a signal nothing drives (read as constant 0)
    };

    struct SCOPE
    {
        SCOPE(CDB_ATOM_NETLIST *n, const BLIF_MODEL *m) : nl(n), model(m)
        {
            size_t cells = m->inputs.size() + m->commands.size();
            drivers.reserve(cells);
            pending.reserve(m->outputs.size() + 4 * cells);
        }
        CDB_ATOM_NETLIST *nl;
        const BLIF_MODEL *model;
        // By signal; the keys view names the model or kept_names hold.
        std::unordered_map<std::string_view, DRIVER> drivers;
        std::vector<PENDING> pending;
        std::unordered_map<std::string, int> next_suffix; // base name -> first "~N" suffix not tried
        std::deque<std::string> kept_names; // signal names made while elaborating (not in the model)
        // The LUT enabling the registers whose synchronous reset acts without their enable, by
        // enable, reset and their active levels.
        std::map<std::tuple<std::string, std::string, int, int>, CDB_ATOM_OTERM *> enable_or_reset;
    };

    // A name made while elaborating, kept as long as the scope.
    static const std::string &keep(SCOPE &s, std::string name) { return s.kept_names.emplace_back(std::move(name)); }

    const BLIF_MODEL *find_model(const std::string &name) const
    {
        auto it = m_model_index.find(name);
        return it == m_model_index.end() ? nullptr : &m_models[it->second];
    }

    void add_driver(SCOPE &s, const std::string &sig, const DRIVER &d)
    {
        auto [it, fresh] = s.drivers.emplace(std::string_view(sig), d);
        if (!fresh)
            fail(d.line, "signal '" + sig + "' has a second driver (first driven at line " +
                             std::to_string(it->second.line) + ")");
    }

    void define(SCOPE &s, const std::string &sig, CDB_ATOM_OTERM *o, int line)
    {
        add_driver(s, sig, DRIVER{o, -1, {}, line});
        // Most cells are named after the signal they drive.
        HDB_INSTANCE_NAME *root = s.nl->get_name_root(), *cell = o->get_atom()->get_instance_name();
        bool same = cell && cell->get_parent() == root && cell->get_unit_name() == sig;
        o->set_instance_name(same ? cell : root->get_or_create_child(sig));
    }

    // The driver of a signal after following .conn; a signal that nothing drives is a constant:
    // Yosys's $true 1, its $false and $undef 0 (the nets its `write_blif -impltf` leaves
    // undefined), any other 0 with a warning, as ABC reads it. root names the signal at the end
    // of the chain; the aliases on the way are pointed at it, so that a chain is walked once.
    DRIVER resolve(SCOPE &s, std::string_view signal, int line, std::string_view &root)
    {
        std::string_view sig = signal;
        DRIVER d;
        bool aliased = false;
        for (size_t steps = 0;; ++steps) {
            auto it = s.drivers.find(sig);
            if (it == s.drivers.end()) {
                root = sig;
                d.constant = sig == "$true" ? 1 : 0;
                d.line = line;
                d.undriven = sig != "$true" && sig != "$false" && sig != "$undef";
                break;
            }
            if (it->second.alias.empty()) {
                root = it->first;
                d = it->second;
                break;
            }
            if (steps > s.drivers.size())
                fail(it->second.line, "signal '" + std::string(sig) +
                                          "' is connected to itself through .conn or buffers (nothing drives it)");
            sig = it->second.alias;
            aliased = true;
        }
        if (!aliased)
            return d;
        for (auto it = s.drivers.find(signal); it != s.drivers.end() && !it->second.alias.empty() && it->second.alias != root;) {
            std::string_view next = it->second.alias;
            it->second.alias = root;
            it = s.drivers.find(next);
        }
        return d;
    }

    void connect_pending(SCOPE &s)
    {
        for (const PENDING &p : s.pending) {
            std::string_view root;
            DRIVER d = resolve(s, std::string_view(*p.signal), p.line, root);
            if (d.oterm)
                d.oterm->insert_fanout(p.iterm);
            else
                p.iterm->tie(d.constant ? CDB_TIE_VCC : CDB_TIE_GND, ZSYM(root));
            if (d.undriven)
                note_undriven(s, root, p.line, p.iterm);
        }
    }

    // Signals used but driven by nothing, once per model, with the terms that read them.
    void note_undriven(const SCOPE &s, std::string_view sig, int line, const CDB_ATOM_ITERM *reader)
    {
        auto [it, added] = m_undriven_index.emplace(s.model->name + '\n' + std::string(sig), m_undriven.size());
        if (added)
            m_undriven.push_back({s.nl->is_top() ? std::string(sig) : s.model->name + ":" + std::string(sig), line, {}});
        m_undriven[it->second].readers.push_back(reader);
    }

    // Whether an atom's outputs reach anything but LUTs that drive nothing (Yosys leaves buffers
    // of dead aliases behind): a register, a block, a port. memo: 1 known to reach logic, 0 known
    // not to (every LUT a search that found nothing went through).
    static bool reaches_logic(const CDB_ATOM_NODE *atom, std::unordered_map<const CDB_ATOM_NODE *, char> &memo)
    {
        std::vector<const CDB_ATOM_NODE *> stack{atom};
        std::unordered_set<const CDB_ATOM_NODE *> seen{atom};
        bool live = false;
        while (!stack.empty() && !live) {
            const CDB_ATOM_NODE *a = stack.back();
            stack.pop_back();
            if (!a->is_lcell_comb()) {
                live = true;
                break;
            }
            if (auto it = memo.find(a); it != memo.end()) {
                live = it->second == 1;
                continue;
            }
            for (const CDB_ATOM_OTERM *o : a->oterms())
                for (auto t = o->begin_raw_iterm_fanout(); t != o->end_raw_iterm_fanout(); ++t)
                    if (seen.insert((*t)->get_atom()).second)
                        stack.push_back((*t)->get_atom());
        }
        if (live)
            memo[atom] = 1;
        else
            for (const CDB_ATOM_NODE *a : seen)
                memo.emplace(a, 0);
        return live;
    }

    void warn_undriven()
    {
        std::unordered_map<const CDB_ATOM_NODE *, char> memo;
        size_t n = 0;
        int first_line = 0;
        std::string names;
        for (const UNDRIVEN &u : m_undriven) {
            bool used = false;
            for (const CDB_ATOM_ITERM *t : u.readers)
                used = used || reaches_logic(t->get_atom(), memo);
            if (!used)
                continue;
            if (n++ == 0)
                first_line = u.line;
            if (n <= k_undriven_named)
                names += (names.empty() ? "" : ", ") + u.name;
        }
        if (n == 0)
            return;
        if (n > k_undriven_named)
            names += ", ...";
        m_warnings.push_back(m_label + ":" + std::to_string(first_line) + ": " + std::to_string(n) +
                             (n == 1 ? " signal is" : " signals are") +
                             " used but driven by nothing; read as constant 0: " + names);
    }

    // The name of a new atom: base, or base~N when an atom of this netlist has it. Cell names
    // (avoid_cell_names) also keep clear of the names the model's .cname lines give.
    HDB_INSTANCE_NAME *unique_atom_name(SCOPE &s, const std::string &base, bool avoid_cell_names = false)
    {
        HDB_INSTANCE_NAME *root = s.nl->get_name_root();
        HDB_INSTANCE_NAME *c = nullptr; // the name last tried, when it exists
        auto taken = [&](const std::string &u) {
            if (avoid_cell_names && !s.model->cnames.empty() && s.model->cnames.count(u))
                return true;
            c = root->find_child(u);
            return c && s.nl->find_atom(c);
        };
        if (!taken(base))
            return c ? c : root->get_or_create_child(base);
        // Suffixes taken stay taken: the search for a base goes on where it stopped last time
        // (many instances of one name take linear time).
        int &next = s.next_suffix[base];
        std::string u;
        for (next = std::max(next, 1);; ++next) {
            u = base + "~" + std::to_string(next);
            if (!taken(u))
                break;
        }
        return c ? c : root->get_or_create_child(u);
    }

    // The name of a cell's atom: its .cname, else base.
    HDB_INSTANCE_NAME *cell_name(SCOPE &s, const BLIF_COMMAND &c, const std::string &base)
    {
        return c.cname.empty() ? unique_atom_name(s, base, true) : unique_atom_name(s, c.cname);
    }

    // The cell's parameters and attributes, kept for the write-back; a register's "init" is its
    // power-up value (see register_init) rather than an attribute to copy.
    static void set_cell_data(CDB_ATOM_NODE *a, const BLIF_COMMAND &c, bool is_register = false)
    {
        for (const auto &kv : c.params)
            a->set_param(kv.first, kv.second);
        for (const auto &kv : c.attrs)
            if (!is_register || kv.first != "init")
                a->set_source_attribute(kv.first, kv.second);
    }

    // The power-up value a register cell's "init" attribute gives (written by `write_blif -attr`
    // as Yosys writes a constant: its bits, the register's last, e.g. "1", "x" or
    // "00000000000000000000000000000001"; also 1'1 or 1'b1, quoted or not): 0 or 1, or
    // CDB_POWER_UP_DONT_CARE without the attribute or for an undefined bit (x, z, ?, 2, 3).
    int register_init(const BLIF_COMMAND &c, const std::string &q)
    {
        for (const auto &kv : c.attrs) {
            if (kv.first != "init")
                continue;
            std::string v = kv.second;
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
                v = v.substr(1, v.size() - 2);
            const size_t tick = v.find('\'');
            if (tick != std::string::npos)
                v = v.substr(tick + 1 + (v.size() > tick + 1 && (v[tick + 1] == 'b' || v[tick + 1] == 'B') ? 1 : 0));
            const char bit = v.empty() ? ' ' : v.back();
            if (bit == '0' || bit == '1')
                return bit - '0';
            if (v.find_first_not_of("01xXzZ?23") != std::string::npos || v.empty())
                fail(c.line, "register '" + q + "' has initial value '" + kv.second +
                                 "' (expected a Yosys constant such as 0, 1 or x)");
            return CDB_POWER_UP_DONT_CARE;
        }
        return CDB_POWER_UP_DONT_CARE;
    }

    static uint16_t block_type_of(const std::string &model)
    {
        std::string m;
        for (char c : model)
            m += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (m.find("lutram") != std::string::npos || m.find("mlab") != std::string::npos)
            return CDB_ATOM_TYPE::LUTRAM;
        if (m.find("ram") != std::string::npos || m.find("rom") != std::string::npos)
            return CDB_ATOM_TYPE::RAM;
        if (m.find("mult") != std::string::npos || m.find("mac") != std::string::npos ||
            m.find("dsp") != std::string::npos)
            return CDB_ATOM_TYPE::MAC;
        if (m.find("pll") != std::string::npos)
            return CDB_ATOM_TYPE::PLL;
        return CDB_ATOM_TYPE::GENERIC;
    }

    static bool is_clock_pin(const std::string &formal)
    {
        std::string f;
        for (char c : formal)
            f += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return f.rfind("clk", 0) == 0 || f.rfind("clock", 0) == 0;
    }

    static std::string pin_group(const std::string &formal)
    {
        size_t b = formal.find('[');
        return b == std::string::npos ? formal : formal.substr(0, b);
    }

    void elaborate(const BLIF_MODEL &m, CDB_ATOM_NETLIST &nl, std::vector<std::string> &stack)
    {
        if (m.blackbox)
            fail(m.line, "the top model '" + m.name + "' is a .blackbox");
        stack.push_back(m.name);
        SCOPE s(&nl, &m);
        nl.reserve_atoms(m.inputs.size() + m.commands.size() + m.outputs.size());
        bool top = nl.is_top();
        std::set<std::string> seen_in;
        for (size_t i = 0; i < m.inputs.size(); ++i) {
            const auto &[sig, line] = m.inputs[i];
            if (!seen_in.insert(sig).second)
                fail(line, "input '" + sig + "' is listed twice");
            CDB_ATOM_OTERM *o;
            if (top) {
                CDB_ATOM_NODE *a = nl.create_atom(CDB_ATOM_TYPE::IO_IN, unique_atom_name(s, sig));
                a->set_model_name(sig);
                a->get_instance_name()->set_flag(HDB_INSTANCE_NAME::FLAG_TOP_INPUT_PORT);
                o = a->create_oterm(DB_OPORT_IO_DATAOUT);
            } else {
                CDB_ATOM_NODE *a = nl.create_port_node(true, static_cast<int>(i), sig);
                a->set_model_name(sig);
                o = a->get_output_term_by_type(DB_OPORT_HIER_IN, static_cast<int>(i));
            }
            define(s, sig, o, line);
        }

        const bool outermost = stack.size() == 1;
        size_t done = 0;
        std::unordered_map<std::string_view, int> reads; // made when a written register is met
        for (size_t i = 0; i < m.commands.size(); ++i) {
            const BLIF_COMMAND &c = m.commands[i];
            if (outermost && (++done & 0xFFF) == 0)
                m_progress->update(m_bytes + m_bytes * static_cast<long long>(done) /
                                                 static_cast<long long>(m.commands.size()));
            if (i + 1 < m.commands.size() && add_written_register(s, c, m.commands[i + 1], reads)) {
                ++i;
                continue;
            }
            switch (c.kind) {
            case BLIF_COMMAND::NAMES: add_names(s, c); break;
            case BLIF_COMMAND::LATCH: add_latch(s, c); break;
            case BLIF_COMMAND::SUBCKT: add_subckt(s, c, stack); break;
            case BLIF_COMMAND::CONN: add_conn(s, c); break;
            }
        }

        std::set<std::string> seen_out;
        for (size_t i = 0; i < m.outputs.size(); ++i) {
            const auto &[sig, line] = m.outputs[i];
            if (!seen_out.insert(sig).second)
                fail(line, "output '" + sig + "' is listed twice");
            CDB_ATOM_ITERM *t;
            if (top) {
                CDB_ATOM_NODE *a = nl.create_atom(CDB_ATOM_TYPE::IO_OUT, unique_atom_name(s, sig + "~output"));
                a->set_model_name(sig);
                a->get_instance_name()->set_flag(HDB_INSTANCE_NAME::FLAG_TOP_OUTPUT_PORT);
                t = a->create_iterm(DB_IPORT_IO_DATAIN);
            } else {
                CDB_ATOM_NODE *a = nl.create_port_node(false, static_cast<int>(i), sig + "~output");
                a->set_model_name(sig);
                t = a->get_input_term_by_type(DB_IPORT_HIER_OUT, static_cast<int>(i));
            }
            s.pending.push_back({t, &sig, line});
        }

        connect_pending(s);
        stack.pop_back();
    }

    void add_names(SCOPE &s, const BLIF_COMMAND &c)
    {
        int k = static_cast<int>(c.args.size()) - 1;
        const std::string &out = c.args.back();
        if (k > CDB_MAX_LUT_INPUTS)
            fail(c.line, "'.names' for '" + out + "' has " + std::to_string(k) + " inputs; the device's LUTs take at most " +
                             std::to_string(CDB_MAX_LUT_INPUTS));
        unsigned long long mask = 0;
        std::string why;
        if (!cover_to_lut_mask(c.rows.size(), [&c](size_t i) -> const std::string & { return c.rows[i].first; }, k, mask, why)) {
            // Name the first bad line, else the cover.
            for (const auto &[row, line] : c.rows) {
                unsigned long long dummy;
                std::string row_why;
                if (!blif_cover_to_lut_mask({row}, k, dummy, row_why))
                    fail(line, "bad cover line '" + row + "' of '" + out + "': " + row_why);
            }
            fail(c.line, "bad cover of '" + out + "': " + why);
        }
        if (k == 0) { // a constant
            add_driver(s, out, DRIVER{nullptr, mask != 0 ? 1 : 0, {}, c.line});
            return;
        }
        if (k == 1 && mask == k_buffer_mask && !m_options.keep_buffers) { // another name of its input's net
            add_alias(s, c, c.args[0], out);
            return;
        }
        CDB_ATOM_NODE *a = s.nl->create_atom(CDB_ATOM_TYPE::LCELL_COMB, cell_name(s, c, out));
        a->reserve_terms(static_cast<size_t>(k), 1);
        set_cell_data(a, c);
        a->set_lut_mask(mask);
        for (int i = 0; i < k; ++i)
            s.pending.push_back({a->create_iterm(DB_IPORT_DATAA + i), &c.args[i], c.line});
        define(s, out, a->create_oterm(DB_OPORT_COMB_OUT), c.line);
    }

    // The BLIF writer gives a .latch no enable or synchronous clear: a register with either and a
    // power-up value to keep is written as `.names ... Q Q~next` computing
    // next = ena ? (sclr ? 0 : d) : q (its inputs d, ena, sclr as far as they are not constant,
    // each maybe inverted, then q) and `.latch Q~next Q`. Such a pair, the LUT read by nothing
    // else and computing exactly that, is the register with its controls again (made as a
    // register cell is, add_register), so that a design written and read back is the netlist
    // it was. reads: how often each signal is read in the model (counted at the first pair).
    bool add_written_register(SCOPE &s, const BLIF_COMMAND &lut, const BLIF_COMMAND &latch,
                              std::unordered_map<std::string_view, int> &reads)
    {
        if (lut.kind != BLIF_COMMAND::NAMES || latch.kind != BLIF_COMMAND::LATCH || latch.args.size() != 5 ||
            lut.args.size() < 3 || lut.args.size() > 5 || !lut.cname.empty() || !lut.attrs.empty() ||
            !lut.params.empty())
            return false;
        const std::string &next = lut.args.back(), &q = latch.args[1];
        if (latch.args[0] != next || next != q + "~next" || lut.args[lut.args.size() - 2] != q ||
            (latch.args[2] != "re" && latch.args[2] != "fe") || latch.args[3] == "NIL")
            return false;
        const int k = static_cast<int>(lut.args.size()) - 2; // inputs before q
        for (int i = 0; i < k; ++i)
            if (lut.args[static_cast<size_t>(i)] == q || lut.args[static_cast<size_t>(i)] == next)
                return false;
        unsigned long long mask = 0;
        std::string why;
        if (!cover_to_lut_mask(lut.rows.size(), [&lut](size_t i) -> const std::string & { return lut.rows[i].first; },
                               k + 1, mask, why))
            return false;
        if (reads.empty()) {
            for (const BLIF_COMMAND &c : s.model->commands)
                for (size_t i = 0; i < c.args.size(); ++i) {
                    std::string_view a = c.args[i];
                    if (c.kind == BLIF_COMMAND::SUBCKT)
                        a = a.substr(a.find('=') + 1);
                    ++reads[a];
                }
            for (const auto &o : s.model->outputs)
                ++reads[o.first];
        }
        if (reads[next] != 2) // the LUT's output and the latch's input
            return false;
        // Which of d, ena, sclr the k inputs are (in that order), the constant d when it is none
        // of them, and each input's polarity: the first that computes the cover.
        int roles_found = -1, d_const = 0;
        unsigned pol_found = 0;
        for (int roles = 1; roles < 8 && roles_found < 0; ++roles) {
            if (__builtin_popcount(static_cast<unsigned>(roles)) != k)
                continue;
            for (int dc = 0; dc < ((roles & 1) ? 1 : 2) && roles_found < 0; ++dc)
                for (unsigned pol = 0; pol < (1u << k) && roles_found < 0; ++pol) {
                    bool same = true;
                    for (unsigned m = 0; m < (2u << k) && same; ++m) {
                        int v[3] = {dc, 1, 0}; // d, ena, sclr
                        for (int r = 0, i = 0; r < 3; ++r)
                            if (roles & (1 << r)) {
                                v[r] = static_cast<int>(((m >> i) & 1u) ^ ((pol >> i) & 1u));
                                ++i;
                            }
                        const bool qv = (m >> k) & 1u;
                        same = (v[1] ? (!v[2] && v[0]) : qv) == (((mask >> (63 - m)) & 1u) != 0);
                    }
                    if (same) {
                        roles_found = roles;
                        d_const = dc;
                        pol_found = pol;
                    }
                }
        }
        // The register's D is not inverted: an inverted d stays in the LUT.
        if (roles_found < 0 || ((roles_found & 1) && (pol_found & 1u)))
            return false;
        const std::string &init = latch.args[4];
        if (init != "0" && init != "1" && init != "2" && init != "3")
            return false;
        CDB_ATOM_NODE *ff = s.nl->create_atom(CDB_ATOM_TYPE::FF, cell_name(s, latch, q));
        set_cell_data(ff, latch);
        ff->set_power_up(init[0] - '0');
        if (init == "2" || init == "3")
            ff->set_attribute(CGA_ATTR_POWER_UP_DONT_CARE, 1);
        CDB_ATOM_ITERM *clk = ff->create_iterm(DB_IPORT_CLK);
        if (latch.args[2] == "fe")
            clk->set_invert();
        s.pending.push_back({clk, &latch.args[3], latch.line});
        CDB_ATOM_ITERM *d = ff->create_iterm(DB_IPORT_D);
        const std::string *input[3] = {nullptr, nullptr, nullptr};
        bool inverted[3] = {false, false, false};
        for (int r = 0, i = 0; r < 3; ++r)
            if (roles_found & (1 << r)) {
                input[r] = &lut.args[static_cast<size_t>(i)];
                inverted[r] = ((pol_found >> i) & 1u) != 0;
                ++i;
            }
        if (input[0])
            s.pending.push_back({d, input[0], lut.line});
        else
            d->tie(d_const ? CDB_TIE_VCC : CDB_TIE_GND);
        for (int r = 1; r < 3; ++r)
            if (input[r]) {
                CDB_ATOM_ITERM *t = ff->create_iterm(r == 1 ? DB_IPORT_ENA : DB_IPORT_SCLR);
                t->set_inverted(inverted[r]);
                s.pending.push_back({t, input[r], lut.line});
            }
        define(s, q, ff->create_oterm(DB_OPORT_REG_OUT), latch.line);
        return true;
    }

    void add_latch(SCOPE &s, const BLIF_COMMAND &c)
    {
        const std::string &d = c.args[0], &q = c.args[1];
        std::string type, clock, init = "3";
        if (c.args.size() == 3) {
            init = c.args[2];
        } else if (c.args.size() >= 4) {
            type = c.args[2];
            clock = c.args[3];
            if (c.args.size() == 5)
                init = c.args[4];
        }
        if (init != "0" && init != "1" && init != "2" && init != "3")
            fail(c.line, "latch '" + q + "' has initial value '" + init + "' (expected 0, 1, 2 or 3)");
        if (type.empty() || clock.empty() || clock == "NIL")
            fail(c.line, "latch '" + q + "' has no clock: only clocked edge registers (re, fe) are supported");
        if (type != "re" && type != "fe")
            fail(c.line, "latch '" + q + "' is of type '" + type +
                             "': only clocked edge registers (re, fe) are supported");
        CDB_ATOM_NODE *a = s.nl->create_atom(CDB_ATOM_TYPE::FF, cell_name(s, c, q));
        a->reserve_terms(2, 1);
        set_cell_data(a, c);
        a->set_power_up(init[0] - '0');
        // 2 (don't care) and 3 (unknown): the compiler may give the register any power-up value.
        if (init == "2" || init == "3")
            a->set_attribute(CGA_ATTR_POWER_UP_DONT_CARE, 1);
        s.pending.push_back({a->create_iterm(DB_IPORT_D), &d, c.line});
        CDB_ATOM_ITERM *clk = a->create_iterm(DB_IPORT_CLK);
        if (type == "fe")
            clk->set_invert();
        s.pending.push_back({clk, &c.args[3], c.line}); // the clock
        define(s, q, a->create_oterm(DB_OPORT_REG_OUT), c.line);
    }

    void add_conn(SCOPE &s, const BLIF_COMMAND &c) { add_alias(s, c, c.args[0], c.args[1]); }

    // TO as another name of the net FROM: `.conn FROM TO`, and a buffer (`.names FROM TO` / `1 1`,
    // a $_BUF_ cell), which Yosys writes for every further name of a net. Folding buffers into
    // nets keeps the fit to the logic synthesis made: readers of TO read FROM's driver, an output
    // port TO is driven by it, and a buffer nothing reads is gone.
    void add_alias(SCOPE &s, const BLIF_COMMAND &c, const std::string &from, const std::string &to)
    {
        if (from == to)
            fail(c.line, "signal '" + from + "' is connected to itself through " +
                             (c.kind == BLIF_COMMAND::CONN ? ".conn" : "a buffer"));
        add_driver(s, to, DRIVER{nullptr, -1, from, c.line});
    }

    void add_subckt(SCOPE &s, const BLIF_COMMAND &c, std::vector<std::string> &stack)
    {
        const BLIF_MODEL *m = find_model(c.model);
        const BLIF_PRIMITIVE *prim = m && !m->blackbox ? nullptr : blif_find_primitive(c.model);
        if (m && prim && !declares_primitive(*m, *prim))
            prim = nullptr; // a block of the file's own that shares the name
        BLIF_MODEL implied;
        if (!m) {
            if (!prim)
                fail(c.line, "unknown model '" + c.model + "' (neither defined nor declared .blackbox in this file)");
            if (prim->kind == BLIF_PRIMITIVE_KIND::UNSUPPORTED_FF)
                fail(c.line, "'" + c.model + "' " + prim->refusal);
            if (prim->kind == BLIF_PRIMITIVE_KIND::GATE || prim->kind == BLIF_PRIMITIVE_KIND::FLIP_FLOP) {
                add_cell(s, c, *prim);
                return;
            }
            implied = implied_model(c, *prim);
            m = &implied;
        }
        for (const auto &n : stack)
            if (n == c.model)
                fail(c.line, "model '" + c.model + "' instantiates itself");
        std::map<std::string, std::string> conn;
        for (const auto &a : c.args) {
            size_t eq = a.find('=');
            std::string f = a.substr(0, eq);
            bool known = false;
            for (const auto &p : m->inputs)
                known |= p.first == f;
            for (const auto &p : m->outputs)
                known |= p.first == f;
            if (!known)
                fail(c.line, "model '" + c.model + "' has no pin '" + f + "'");
            if (!conn.emplace(f, a.substr(eq + 1)).second)
                fail(c.line, "pin '" + f + "' of '" + c.model + "' is connected twice");
        }
        // "unconn" leaves a pin open, as the VTR flow writes it.
        for (auto it = conn.begin(); it != conn.end();)
            it = it->second == k_open_pin ? conn.erase(it) : std::next(it);
        // Name the instance after its first connected output (BLIF has no instance names).
        std::string base = c.model;
        for (const auto &p : m->outputs)
            if (conn.count(p.first)) {
                base = conn[p.first] + "~" + c.model;
                break;
            }
        HDB_INSTANCE_NAME *iname = cell_name(s, c, base);
        iname->set_source_component(c.model);

        if (!m->blackbox) {
            CDB_ATOM_BLACKBOX *bb = s.nl->create_blackbox(iname, c.model);
            set_cell_data(bb, c);
            for (size_t i = 0; i < m->inputs.size(); ++i) {
                CDB_ATOM_ITERM *t = bb->create_iterm(DB_IPORT_BLACKBOX_IN, static_cast<int>(i));
                t->set_pin_name(m->inputs[i].first);
                auto it = conn.find(m->inputs[i].first);
                if (it != conn.end())
                    s.pending.push_back({t, &keep(s, it->second), c.line});
            }
            for (size_t i = 0; i < m->outputs.size(); ++i) {
                CDB_ATOM_OTERM *o = bb->create_oterm(DB_OPORT_BLACKBOX_OUT, static_cast<int>(i));
                o->set_pin_name(m->outputs[i].first);
                auto it = conn.find(m->outputs[i].first);
                if (it != conn.end())
                    define(s, keep(s, it->second), o, c.line);
            }
            elaborate(*m, *bb->create_child_netlist(), stack);
            return;
        }
        add_hard_block(s, c, *m, prim, conn, iname);
    }

    // Whether a .blackbox model is a primitive of the VTR flow declared in the file (as the flow
    // writes it): its name and all its pins are the primitive's.
    static bool declares_primitive(const BLIF_MODEL &m, const BLIF_PRIMITIVE &p)
    {
        if (p.kind == BLIF_PRIMITIVE_KIND::GATE || p.kind == BLIF_PRIMITIVE_KIND::FLIP_FLOP ||
            p.kind == BLIF_PRIMITIVE_KIND::UNSUPPORTED_FF)
            return false;
        for (const auto &pin : m.inputs)
            if (blif_primitive_input(p, pin.first) < 0)
                return false;
        for (const auto &pin : m.outputs)
            if (blif_primitive_output(p, pin.first) < 0)
                return false;
        return true;
    }

    // The pins of a primitive the file uses without declaring it: those the instance connects,
    // in the order of the primitive's pin groups and bus indices.
    BLIF_MODEL implied_model(const BLIF_COMMAND &c, const BLIF_PRIMITIVE &p)
    {
        struct PIN
        {
            int group;
            long index;
            std::string name;
            bool operator<(const PIN &o) const { return group != o.group ? group < o.group : index < o.index; }
        };
        std::vector<PIN> ins, outs;
        for (const auto &a : c.args) {
            std::string f = a.substr(0, a.find('='));
            int gi = blif_primitive_input(p, f), go = blif_primitive_output(p, f);
            if (gi < 0 && go < 0)
                fail(c.line, "model '" + c.model + "' has no pin '" + f + "'");
            size_t b = f.find('[');
            long index = b == std::string::npos ? -1 : std::strtol(f.c_str() + b + 1, nullptr, 10);
            (gi >= 0 ? ins : outs).push_back({gi >= 0 ? gi : go, index, f});
        }
        std::stable_sort(ins.begin(), ins.end());
        std::stable_sort(outs.begin(), outs.end());
        BLIF_MODEL m;
        m.name = c.model;
        m.line = c.line;
        m.blackbox = true;
        for (const PIN &pin : ins)
            m.inputs.emplace_back(pin.name, c.line);
        for (const PIN &pin : outs)
            m.outputs.emplace_back(pin.name, c.line);
        return m;
    }

    // A Yosys gate (a LUT) or flip-flop cell (a register, see add_register).
    void add_cell(SCOPE &s, const BLIF_COMMAND &c, const BLIF_PRIMITIVE &p)
    {
        std::vector<const std::string *> in(p.inputs.size(), nullptr);
        const std::string *out = nullptr;
        for (size_t i = 0; i < c.args.size(); ++i) {
            const std::string &a = c.args[i];
            size_t eq = a.find('=');
            std::string_view f(a.data(), eq);
            const std::string &actual = keep(s, a.substr(eq + 1));
            const std::string **slot = nullptr;
            for (size_t k = 0; k < p.inputs.size(); ++k)
                if (p.inputs[k] == f)
                    slot = &in[k];
            if (p.outputs[0] == f)
                slot = &out;
            if (!slot)
                fail(c.line, "model '" + c.model + "' has no pin '" + std::string(f) + "'");
            if (*slot)
                fail(c.line, "pin '" + std::string(f) + "' of '" + c.model + "' is connected twice");
            *slot = &actual;
        }
        for (size_t k = 0; k < in.size(); ++k)
            if (!in[k] || *in[k] == k_open_pin)
                fail(c.line, "pin '" + p.inputs[k] + "' of '" + c.model + "' is not connected");
        if (!out || *out == k_open_pin)
            return; // drives nothing

        if (p.kind == BLIF_PRIMITIVE_KIND::GATE && c.model == "$_BUF_") {
            add_alias(s, c, *in[0], *out);
            return;
        }
        if (p.kind == BLIF_PRIMITIVE_KIND::GATE) {
            CDB_ATOM_NODE *a = s.nl->create_atom(CDB_ATOM_TYPE::LCELL_COMB, cell_name(s, c, *out));
            set_cell_data(a, c);
            a->set_lut_mask(blif_gate_lut_mask(p));
            for (size_t k = 0; k < in.size(); ++k)
                s.pending.push_back({a->create_iterm(DB_IPORT_DATAA + static_cast<int>(k)), in[k], c.line});
            define(s, *out, a->create_oterm(DB_OPORT_COMB_OUT), c.line);
            return;
        }
        add_register(s, c, p, in, *out);
    }

    // A LUT of the given inputs (DATAA, DATAB, ... in order) computing f (bit i of its argument:
    // input i), named after base; returns its output.
    template <class F>
    CDB_ATOM_OTERM *add_helper_lut(SCOPE &s, const std::string &base, const std::vector<const std::string *> &ins,
                                   int line, F f)
    {
        CDB_ATOM_NODE *lut = s.nl->create_atom(CDB_ATOM_TYPE::LCELL_COMB, unique_atom_name(s, base, true));
        uint64_t mask = 0;
        for (unsigned n = 0; n < 64; ++n)
            if (f(n & ((1u << ins.size()) - 1)))
                mask |= uint64_t(1) << (63 - n);
        lut->set_lut_mask(mask);
        for (size_t k = 0; k < ins.size(); ++k)
            if (ins[k])
                s.pending.push_back({lut->create_iterm(DB_IPORT_DATAA + static_cast<int>(k)), ins[k], line});
        CDB_ATOM_OTERM *o = lut->create_oterm(DB_OPORT_COMB_OUT);
        o->set_instance_name(lut->get_instance_name());
        return o;
    }

    // Whether a cell pin is tied to a Yosys constant of the given value.
    static bool tied_to(const std::string &actual, int value)
    {
        return value ? actual == "$true" : (actual == "$false" || actual == "$undef");
    }

    // A Yosys flip-flop cell as the device's register, whose controls are a clock enable (ENA),
    // a synchronous clear (SCLR, to 0; it acts only while the register is enabled) and an
    // asynchronous clear (CLR), each active high, reached over the LAB's control lines:
    // - a control active low is connected inverted: the LAB's control lines invert a signal
    //   where the registers need it;
    // - a synchronous reset that acts without the enable ($_SDFFE_) also enables the register,
    //   through a LUT computing ENA = E | R (in their own levels), one for all the registers of
    //   that enable and reset;
    // - the device's register has no preset and clears to 0 only: a register that sets or resets
    //   to 1 keeps its inverse, with an inverter LUT in front of D and one after Q (its power-up
    //   value, when the cell's "init" gives one, is the inverse of that);
    // - a register with both an asynchronous set and reset ($_DFFSR_) that uses both cannot be
    //   made of one register with one clear, and is refused.
    void add_register(SCOPE &s, const BLIF_COMMAND &c, const BLIF_PRIMITIVE &p,
                      const std::vector<const std::string *> &in, const std::string &out)
    {
        auto pin = [&](const char *name) -> const std::string * {
            for (size_t k = 0; k < p.inputs.size(); ++k)
                if (p.inputs[k] == name)
                    return in[k];
            return nullptr;
        };
        const std::string *clock = pin("C"), *data = pin("D");
        const std::string *enable = p.enable_level >= 0 ? pin("E") : nullptr;
        const std::string *sreset = p.reset_level >= 0 ? pin("R") : nullptr;
        const char ar_pin[2] = {p.async_reset_pin, 0}, as_pin[2] = {p.async_set_pin, 0};
        const std::string *areset = p.async_reset_pin ? pin(ar_pin) : nullptr;
        const std::string *aset = p.async_set_pin ? pin(as_pin) : nullptr;
        // A $_DFFSR_ pin tied to its inactive level is no control.
        if (areset && aset) {
            if (tied_to(*areset, 1 - p.async_reset_level))
                areset = nullptr;
            else if (tied_to(*aset, 1 - p.async_set_level))
                aset = nullptr;
            else
                fail(c.line, "'" + c.model + "' for '" + out +
                                 "' has both an asynchronous set and an asynchronous reset, and the device's registers "
                                 "have one asynchronous clear: drop one of them, or make them synchronous (Yosys "
                                 "`async2sync` does)");
        }
        const std::string *aclear = areset ? areset : aset;
        const int aclear_level = areset ? p.async_reset_level : p.async_set_level;
        // The register holds the inverse of the cell's state when the cell sets or resets to 1.
        const bool inverse = aset != nullptr || (sreset && p.reset_value == 1);

        CDB_ATOM_NODE *ff = s.nl->create_atom(CDB_ATOM_TYPE::FF, cell_name(s, c, out));
        set_cell_data(ff, c, true);
        // A Yosys register cell carries no power-up value unless an "init" attribute gives one: it
        // is open, as a .latch's init 2 or 3 leaves it, and so is marked for the retimer alike.
        const int init = register_init(c, out);
        if (init == CDB_POWER_UP_DONT_CARE) {
            ff->set_power_up(CDB_POWER_UP_DONT_CARE);
            ff->set_attribute(CGA_ATTR_POWER_UP_DONT_CARE, 1);
        } else {
            ff->set_power_up(inverse ? 1 - init : init);
        }
        CDB_ATOM_ITERM *clk = ff->create_iterm(DB_IPORT_CLK);
        if (p.falling_edge)
            clk->set_invert();
        s.pending.push_back({clk, clock, c.line});
        CDB_ATOM_ITERM *d = ff->create_iterm(DB_IPORT_D);
        CDB_ATOM_OTERM *q = ff->create_oterm(DB_OPORT_REG_OUT);
        if (!inverse) {
            s.pending.push_back({d, data, c.line});
            define(s, out, q, c.line);
        } else {
            add_helper_lut(s, out + "~d_inv", {data}, c.line, [](unsigned v) { return (v & 1u) == 0; })->insert_fanout(d);
            CDB_ATOM_OTERM *qn = add_helper_lut(s, out + "~q_inv", {nullptr}, c.line, [](unsigned v) { return (v & 1u) == 0; });
            CDB_ATOM_NODE *inv = qn->get_atom();
            q->insert_fanout(inv->create_iterm(DB_IPORT_DATAA));
            define(s, out, qn, c.line);
        }
        auto control = [&](int port, const std::string *signal, int level) {
            CDB_ATOM_ITERM *t = ff->create_iterm(port);
            if (level == 0)
                t->set_invert();
            s.pending.push_back({t, signal, c.line});
        };
        if (enable && sreset && p.reset_over_enable) {
            // One LUT for every register of the same enable and reset (a whole pipeline's
            // registers often share them).
            const int el = p.enable_level, rl = p.reset_level;
            CDB_ATOM_OTERM *&ena = s.enable_or_reset[std::make_tuple(*enable, *sreset, el, rl)];
            if (!ena)
                ena = add_helper_lut(s, out + "~ena", {enable, sreset}, c.line, [el, rl](unsigned v) {
                    return static_cast<int>(v & 1u) == el || static_cast<int>((v >> 1) & 1u) == rl;
                });
            ena->insert_fanout(ff->create_iterm(DB_IPORT_ENA));
        } else if (enable) {
            control(DB_IPORT_ENA, enable, p.enable_level);
        }
        if (sreset)
            control(DB_IPORT_SCLR, sreset, p.reset_level);
        if (aclear)
            control(DB_IPORT_CLR, aclear, aclear_level);
    }

    // A parameter's value as the reader interprets it: a quoted string (Yosys writes a string
    // parameter "3" so) without its quotes. The atom keeps the value as written, for the writer.
    static std::string param_value(const std::string &v)
    {
        return v.size() >= 2 && v.front() == '"' && v.back() == '"' ? v.substr(1, v.size() - 2) : v;
    }
    static std::optional<std::string> ram_param(const CDB_ATOM_NODE &a, const char *name)
    {
        const std::string *v = a.get_param(name);
        return v ? std::optional<std::string>(param_value(*v)) : std::nullopt;
    }

    // A block of the device (RAM, LUTRAM, DSP, PLL or a generic block) for a .blackbox model or a
    // primitive of the VTR flow.
    void add_hard_block(SCOPE &s, const BLIF_COMMAND &c, const BLIF_MODEL &model, const BLIF_PRIMITIVE *prim,
                        const std::map<std::string, std::string> &conn, HDB_INSTANCE_NAME *iname)
    {
        const BLIF_MODEL *m = &model;
        if (prim && prim->kind == BLIF_PRIMITIVE_KIND::ADDER) {
            add_adder(s, c, conn, iname);
            return;
        }
        uint16_t type = block_type_of(c.model);
        CDB_ATOM_NODE *a = s.nl->create_atom(type, iname);
        a->set_model_name(c.model);
        set_cell_data(a, c);
        bool ram = type == CDB_ATOM_TYPE::RAM || type == CDB_ATOM_TYPE::LUTRAM;
        bool vtr_ram = prim && (prim->kind == BLIF_PRIMITIVE_KIND::SINGLE_PORT_RAM ||
                                prim->kind == BLIF_PRIMITIVE_KIND::DUAL_PORT_RAM);
        std::map<int, int> next_index;
        std::vector<std::string> in_groups, out_groups;
        int clocks = 0, clock_pins = 0; // connected clocks, clock pins
        for (const auto &[formal, line] : m->inputs) {
            (void)line;
            int port = DB_IPORT_BLACKBOX_IN;
            if (is_clock_pin(formal)) {
                port = ram ? (clock_pins == 0 ? DB_IPORT_CLK0 : DB_IPORT_CLK1) : DB_IPORT_CLK;
                ++clock_pins;
                clocks += conn.count(formal) ? 1 : 0;
            } else if (ram) {
                std::string g = pin_group(formal);
                bool second = !g.empty() && (g.back() == '2' || g.back() == 'b' || g.back() == 'B');
                if (g.rfind("we", 0) == 0)
                    port = type == CDB_ATOM_TYPE::LUTRAM ? DB_IPORT_LUTRAM_WE
                                                         : (second ? DB_IPORT_RAM_PORTB_WE : DB_IPORT_RAM_PORTA_WE);
                else if (type == CDB_ATOM_TYPE::LUTRAM && g == "sclr")
                    port = DB_IPORT_CLR; // the read register's synchronous clear
                else
                    port = second ? DB_IPORT_RAM_READ_SIDE : DB_IPORT_RAM_WRITE_SIDE;
            } else if (type == CDB_ATOM_TYPE::MAC) {
                port = DB_IPORT_MAC_DATA;
            }
            CDB_ATOM_ITERM *t = a->create_iterm(port, next_index[port]++);
            t->set_pin_name(formal);
            auto it = conn.find(formal);
            if (it != conn.end())
                s.pending.push_back({t, &keep(s, it->second), c.line});
        }
        std::map<int, int> next_out;
        // RAM outputs: a LUTRAM reads on port B; a block RAM with one output group reads on
        // port B in simple dual-port mode and on port A otherwise; with two groups, A then B.
        std::set<std::string> out_group_set;
        for (const auto &p : m->outputs)
            out_group_set.insert(pin_group(p.first));
        bool simple_dual_port = false;
        for (const auto &kv : c.params)
            if (kv.first == "ram_mode")
                simple_dual_port = std::atoi(param_value(kv.second).c_str()) == 3;
        std::string first_group;
        for (const auto &[formal, line] : m->outputs) {
            (void)line;
            int port = DB_OPORT_BLACKBOX_OUT;
            if (ram) {
                std::string g = pin_group(formal);
                if (first_group.empty())
                    first_group = g;
                if (vtr_ram) // out / out1 on port A, out2 on port B
                    port = blif_primitive_output(*prim, formal) == 0 ? DB_OPORT_RAM_PORTA_OUT : DB_OPORT_RAM_PORTB_OUT;
                else if (type == CDB_ATOM_TYPE::LUTRAM || (out_group_set.size() == 1 && simple_dual_port))
                    port = DB_OPORT_RAM_PORTB_OUT;
                else
                    port = g == first_group ? DB_OPORT_RAM_PORTA_OUT : DB_OPORT_RAM_PORTB_OUT;
            } else if (type == CDB_ATOM_TYPE::MAC) {
                port = DB_OPORT_MAC_OUT;
            }
            CDB_ATOM_OTERM *o = a->create_oterm(port, next_out[port]++);
            o->set_pin_name(formal);
            auto it = conn.find(formal);
            if (it != conn.end())
                define(s, keep(s, it->second), o, c.line);
        }
        if (a->get_input_term_by_type(DB_IPORT_CLR)) {
            a->make_bit_legal(CDB_ATOM_BIT_CLEAR_IS_SYNC);
            a->set_bit(CDB_ATOM_BIT_CLEAR_IS_SYNC);
        }
        if (ram) {
            check_ram_params(c);
            CDB_RAM_INFO &ri = a->ram_info();
            ri.dual_clock = clocks > 1;
            if (const std::optional<std::string> mode = ram_param(*a, "ram_mode"))
                ri.ram_mode = std::atoi(mode->c_str());
            if (const std::optional<std::string> w = ram_param(*a, "port_a_data_width"))
                ri.data_width[0] = std::atoi(w->c_str());
            if (const std::optional<std::string> w = ram_param(*a, "port_b_data_width"))
                ri.data_width[1] = std::atoi(w->c_str());
            if (const std::optional<std::string> e = ram_param(*a, "ecc"))
                if (*e == "1" || *e == "on")
                    ri.port_flags[0].insert(82);
            if (const std::optional<std::string> mif = ram_param(*a, "init_file"))
                ri.mif_filename = *mif;
            if (vtr_ram)
                vtr_ram_defaults(*a, *prim, *m);
            // Port clocks: the write side on the first clock, the read side on the second when
            // there is one; outputs unregistered unless a parameter names their clock.
            int wclk = DB_IPORT_CLK0, rclk = clocks > 1 ? DB_IPORT_CLK1 : DB_IPORT_CLK0;
            if (clocks > 0) {
                for (int p : {DB_IPORT_RAM_WRITE_SIDE, DB_IPORT_RAM_PORTA_WE, DB_IPORT_LUTRAM_WE, DB_IPORT_LUTRAM_DATAIN,
                              DB_IPORT_LUTRAM_WADDR})
                    ri.input_port_clock[p] = wclk;
                ri.input_port_clock[DB_IPORT_RAM_READ_SIDE] = rclk;
                ri.input_port_clock[DB_IPORT_RAM_PORTB_WE] = rclk;
                // Explicit clocks of the two sides: "clock0", "clock1" or "none".
                auto clock_of = [](const std::string &v) {
                    return v == "clock1" || v == "1" ? int(DB_IPORT_CLK1)
                           : v == "none"             ? int(DB_INPUT_PORT_TYPE_MAX)
                                                     : int(DB_IPORT_CLK0);
                };
                if (const std::optional<std::string> v = ram_param(*a, "write_clock"))
                    ri.input_port_clock[DB_IPORT_RAM_WRITE_SIDE] = ri.input_port_clock[DB_IPORT_RAM_PORTA_WE] = clock_of(*v);
                if (const std::optional<std::string> v = ram_param(*a, "read_clock"))
                    ri.input_port_clock[DB_IPORT_RAM_READ_SIDE] = ri.input_port_clock[DB_IPORT_RAM_PORTB_WE] = clock_of(*v);
                for (auto [param, port] : {std::pair<const char *, int>{"port_a_out_clock", DB_OPORT_RAM_PORTA_OUT},
                                           std::pair<const char *, int>{"port_b_out_clock", DB_OPORT_RAM_PORTB_OUT}})
                    if (const std::optional<std::string> v = ram_param(*a, param))
                        if (*v != "none")
                            ri.output_port_clock[port] = (*v == "clock1" || *v == "1") ? DB_IPORT_CLK1 : DB_IPORT_CLK0;
                // The VTR flow's RAMs read synchronously: their outputs come from the clock.
                if (vtr_ram)
                    for (int port : {DB_OPORT_RAM_PORTA_OUT, DB_OPORT_RAM_PORTB_OUT})
                        if (!a->get_param(port == DB_OPORT_RAM_PORTA_OUT ? "port_a_out_clock" : "port_b_out_clock"))
                            ri.output_port_clock[port] = DB_IPORT_CLK0;
            }
        }
    }

    // The VTR flow's adder (one bit: sumout = a ^ b ^ cin, cout = majority) is a LUT cell of the
    // LABs' carry chains: its a and b on data inputs A and B, its cin and cout the cell's carry
    // links, its sum the cell's sum output. The mask holds the sum's propagate function a ^ b in
    // its low half and the carry's generate function a & b in bits 16 .. 31, each read from bit
    // 15 down by the index a + 2b (sum = P ^ cin, cout = G | P & cin).
    void add_adder(SCOPE &s, const BLIF_COMMAND &c, const std::map<std::string, std::string> &conn,
                   HDB_INSTANCE_NAME *iname)
    {
        CDB_ATOM_NODE *a = s.nl->create_atom(CDB_ATOM_TYPE::LCELL_COMB, iname);
        a->set_model_name(c.model);
        set_cell_data(a, c);
        a->reserve_terms(3, 2);
        a->set_lut_mask(blif_adder_lut_mask());
        for (auto [pin, port] : {std::pair<const char *, int>{"a", DB_IPORT_DATAA}, {"b", DB_IPORT_DATAB},
                                 {"cin", DB_IPORT_CARRY_IN}}) {
            CDB_ATOM_ITERM *t = a->create_iterm(port);
            t->set_pin_name(pin);
            if (auto it = conn.find(pin); it != conn.end())
                s.pending.push_back({t, &keep(s, it->second), c.line});
        }
        for (auto [pin, port] : {std::pair<const char *, int>{"cout", DB_OPORT_CARRY_OUT}, {"sumout", DB_OPORT_SUM_OUT}}) {
            CDB_ATOM_OTERM *o = a->create_oterm(port);
            o->set_pin_name(pin);
            if (auto it = conn.find(pin); it != conn.end())
                define(s, keep(s, it->second), o, c.line);
        }
    }

    // The RAM parameters the reader interprets must hold values it can take: a mode it knows, a
    // data width that is a whole number of bits, an on/off ECC switch, a clock it knows.
    void check_ram_params(const BLIF_COMMAND &c)
    {
        for (size_t i = 0; i < c.params.size(); ++i) {
            const std::string &name = c.params[i].first, value = param_value(c.params[i].second);
            const int line = i < c.param_lines.size() ? c.param_lines[i] : c.line;
            auto bad = [&](const std::string &takes) {
                fail(line, "RAM parameter " + name + " takes " + takes + ", not '" + gen_readable_text(value) + "'");
            };
            if (name == "ram_mode") {
                if (value != "3" && value != "30")
                    bad("3 (simple dual port) or 30 (true dual port)");
            } else if (name == "port_a_data_width" || name == "port_b_data_width") {
                int width = 0;
                const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), width);
                if (value.empty() || ec != std::errc() || end != value.data() + value.size() || width < 1 ||
                    width > BLIF_MAX_RAM_DATA_WIDTH)
                    bad("a whole number of bits from 1 to " + std::to_string(BLIF_MAX_RAM_DATA_WIDTH));
            } else if (name == "ecc") {
                if (value != "0" && value != "1" && value != "on" && value != "off")
                    bad("on, off, 1 or 0");
            } else if (name == "write_clock" || name == "read_clock" || name == "port_a_out_clock" ||
                       name == "port_b_out_clock") {
                if (value != "clock0" && value != "clock1" && value != "0" && value != "1" && value != "none")
                    bad("clock0, clock1 or none");
            }
        }
    }

    // What the VTR flow's RAM primitives are unless parameters say otherwise: dual_port_ram a true
    // dual-port RAM, the data widths those of the data pins.
    static void vtr_ram_defaults(CDB_ATOM_NODE &a, const BLIF_PRIMITIVE &p, const BLIF_MODEL &m)
    {
        CDB_RAM_INFO &ri = a.ram_info();
        bool dual = p.kind == BLIF_PRIMITIVE_KIND::DUAL_PORT_RAM;
        if (dual && !a.get_param("ram_mode"))
            ri.ram_mode = 30;
        int width[2] = {0, 0};
        for (const auto &pin : m.inputs) {
            std::string_view g = blif_pin_group(pin.first);
            if (g == "data" || g == "data1")
                ++width[0];
            else if (g == "data2")
                ++width[1];
        }
        if (!a.get_param("port_a_data_width"))
            ri.data_width[0] = width[0];
        if (dual && !a.get_param("port_b_data_width"))
            ri.data_width[1] = width[1];
    }

    // A text of at least this many bytes shows the import's progress from the start (see
    // gen_progress.h); a smaller one only once it has run a while.
    static constexpr long long PROGRESS_LARGE_BYTES = 4000000;

    std::string m_label;
    BLIF_READ_OPTIONS m_options;
    long long m_bytes = 0, m_bytes_read = 0;
    std::optional<GEN_PROGRESS> m_progress;
    int m_line_no = 0;
    int m_last_line = 0;
    std::string m_physical_line; // the line next_line reads, its room reused
    std::vector<BLIF_MODEL> m_models; // a vector of models; pointers into it are taken only after parsing
    std::unordered_map<std::string, size_t> m_model_index; // model name -> index in m_models
    std::vector<std::string> m_warnings;
    // Signals used but driven by nothing, in the order met (index by "model\nsignal"): the name to
    // show, the line of the first use, the terms that read it. The first few are named.
    static constexpr size_t k_undriven_named = 5;
    struct UNDRIVEN
    {
        std::string name;
        int line = 0;
        std::vector<const CDB_ATOM_ITERM *> readers;
    };
    std::unordered_map<std::string, size_t> m_undriven_index;
    std::vector<UNDRIVEN> m_undriven;
    // The signal name that leaves a .subckt pin open.
    static constexpr const char *k_open_pin = "unconn";
    // The LUT mask of a one-input buffer (the output is the input: every odd combination).
    static constexpr uint64_t k_buffer_mask = 0x5555555555555555ull;
};

} // namespace

uint64_t blif_adder_lut_mask()
{
    uint64_t mask = 0;
    for (int n = 0; n < 4; ++n) {
        const bool a = n & 1, b = n & 2;
        if (a != b)
            mask |= uint64_t(1) << (15 - n); // propagate
        if (a && b)
            mask |= uint64_t(1) << (31 - n); // generate
    }
    return mask;
}

bool blif_cover_to_lut_mask(const std::vector<std::string> &rows, int k, unsigned long long &mask, std::string &why)
{
    return cover_to_lut_mask(rows.size(), [&rows](size_t i) -> const std::string & { return rows[i]; }, k, mask, why);
}

BLIF_READ_RESULT blif_read_string(const std::string &text, const std::string &file_label, const BLIF_READ_OPTIONS &options)
{
    std::istringstream in(text);
    return BLIF_READER(file_label, options, static_cast<long long>(text.size())).run(in);
}

BLIF_READ_RESULT blif_read_file(const std::string &path, const BLIF_READ_OPTIONS &options)
{
    std::ifstream in(path);
    if (!in) {
        BLIF_READ_RESULT r;
        r.error = path + ": cannot open the file";
        return r;
    }
    std::error_code ec;
    const std::uintmax_t bytes = std::filesystem::file_size(path, ec);
    return BLIF_READER(path, options, ec ? 0LL : static_cast<long long>(bytes)).run(in);
}
