// BLIF import into the atom netlist.
#include "host/flow/blif_reader.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>

#include "host/cdb/cdb_atom_netlist.h"
#include "host/cdb/cdb_netlist_stats.h"
#include "host/hdb/hdb_instance_name.h"

namespace {

// One logical line: continued physical lines joined, comments removed and the text split on white
// space. next_line returns true only with at least one token, so parse can read tokens[0] and its
// first character unchecked.
struct BLIF_LINE
{
    int line = 0; // line number of the first physical line
    std::vector<std::string> tokens;
};

// One parsed command with the rows or parameters that followed it. The text is kept unresolved,
// because a signal or model may be defined further down the file; elaborate gives it meaning once
// for each instance of the model.
struct BLIF_COMMAND
{
    enum KIND { NAMES, LATCH, SUBCKT } kind = NAMES;
    int line = 0;
    std::vector<std::string> args;         // .names signals / .latch fields / .subckt formal=actual
    std::string model;                     // .subckt / .gate
    std::vector<std::pair<std::string, int>> rows; // cover rows with their line
    std::vector<std::pair<std::string, std::string>> params;
};

// A model as parsed. The positions in inputs and outputs double as port indices: add_subckt
// numbers the instance's terminals by them and elaborate numbers the child's port nodes by them,
// so both must walk the lists in the same order.
struct BLIF_MODEL
{
    std::string name;
    int line = 0;
    std::vector<std::pair<std::string, int>> inputs, outputs;
    std::vector<BLIF_COMMAND> commands;
    // A black box has no contents to expand: add_subckt makes it a single atom, and
    // check_expansion counts each instance as one cell.
    bool blackbox = false;
    bool ended = false;
};

// Carries an error from any depth of parsing or elaboration straight to run, so the helpers return
// no status. It must not leave run, whose callers expect the text in the result.
class BLIF_ERROR_EXCEPTION
{
public:
    explicit BLIF_ERROR_EXCEPTION(std::string t) : text(std::move(t)) {}
    std::string text;
};

// Reads one BLIF text in three passes: parse collects the models, check_expansion bounds the
// design and builds the name index, and elaborate creates atoms from the first model downwards.
// Models, line counters and warnings stay in the object and are not reset, so an object serves for
// one run.
class BLIF_READER
{
public:
    BLIF_READER(std::string label) : m_label(std::move(label)) {}

    // On an error the result carries only the text: the half-built netlist is local to the try
    // block and is destroyed, and res.netlist is set as the last step. A combinational cycle is a
    // warning and still yields a netlist.
    BLIF_READ_RESULT run(std::istream &in)
    {
        BLIF_READ_RESULT res;
        try {
            parse(in);
            if (m_models.empty())
                fail(m_last_line, "no .model in the file");
            // Must come before elaborate: it fills m_model_index, which find_model reads, and it
            // bounds the recursion of elaborate and add_subckt. Index 0 makes the first model in
            // the file the top.
            check_expansion(0);
            auto nl = std::make_unique<CDB_ATOM_NETLIST>(m_models.front().name);
            std::vector<std::string> stack;
            elaborate(m_models.front(), *nl, stack);
            for (const auto &cyc : cdb_find_combinational_cycles(*nl)) {
                std::string names;
                // At most 20 names are printed, to keep the warning readable; a longer cycle ends
                // with its total number of signals.
                for (size_t i = 0; i < cyc.size() && i < 20; ++i)
                    names += (i ? " " : "") + cyc[i];
                if (cyc.size() > 20)
                    names += " ... (" + std::to_string(cyc.size()) + " signals)";
                m_warnings.push_back(m_label + ": combinational cycle through " + names);
            }
            res.netlist = std::move(nl);
        } catch (const BLIF_ERROR_EXCEPTION &e) {
            res.error = e.text;
        }
        res.warnings = std::move(m_warnings);
        return res;
    }

private:
    [[noreturn]] void fail(int line, const std::string &text)
    {
        throw BLIF_ERROR_EXCEPTION(m_label + ":" + std::to_string(line) + ": " + text);
    }

    // ---- lexing and parsing ------------------------------------------------------------------

    bool next_line(std::istream &in, BLIF_LINE &out)
    {
        out.tokens.clear();
        std::string logical;
        std::string phys;
        bool have = false;
        while (std::getline(in, phys)) {
            ++m_line_no;
            if (!phys.empty() && phys.back() == '\r')
                phys.pop_back();
            // The comment is cut before the backslash test: a backslash inside a comment does not
            // continue the line, while one in front of a comment does. A '#' ends the text
            // wherever it stands, so no name can contain one.
            size_t hash = phys.find('#');
            if (hash != std::string::npos)
                phys.erase(hash);
            if (!have) {
                out.line = m_line_no;
                have = true;
            }
            // A trailing backslash continues the line.
            size_t end = phys.find_last_not_of(" \t");
            if (end != std::string::npos && phys[end] == '\\') {
                // The blank put in place of the backslash keeps the last token of this line apart
                // from the first of the next: 'a \' followed by 'b' gives two tokens, not 'ab'.
                logical += phys.substr(0, end) + " ";
                continue;
            }
            logical += phys;
            std::istringstream ss(logical);
            std::string tok;
            while (ss >> tok)
                out.tokens.push_back(tok);
            if (out.tokens.empty()) {
                // Forgetting the start here makes the next physical line the start of the logical
                // line, so blank lines before a command do not shift its reported number.
                logical.clear();
                have = false;
                continue;
            }
            m_last_line = m_line_no;
            return true;
        }
        // The file ended right after a continued line; what was gathered so far still counts as a
        // line if it holds a token.
        if (have && !logical.empty()) {
            std::istringstream ss(logical);
            std::string tok;
            while (ss >> tok)
                out.tokens.push_back(tok);
            m_last_line = m_line_no;
            return !out.tokens.empty();
        }
        m_last_line = m_line_no;
        return false;
    }

    // Sorts the lines into m_models and checks only what one line or the nesting of .model and
    // .end can show. Signal names, model references and cover contents are checked later, when
    // add_names, add_latch and add_subckt use them.
    void parse(std::istream &in)
    {
        BLIF_LINE l;
        BLIF_MODEL *cur = nullptr;
        // Points into cur->commands, which may move when it grows, so it is taken anew after each
        // push_back. The ignored directives leave it set: a .param behind a .cname still reaches
        // the cell before it.
        BLIF_COMMAND *last_cmd = nullptr; // the command cover rows and params attach to
        std::set<std::string> model_names;
        while (next_line(in, l)) {
            const std::string &d = l.tokens[0];
            if (d[0] != '.') {
                if (!cur || !last_cmd || last_cmd->kind != BLIF_COMMAND::NAMES)
                    fail(l.line, "unexpected text '" + d + "' outside a .names cover");
                if (l.tokens.size() > 2)
                    fail(l.line, "bad cover line: expected 'PATTERN VALUE'");
                // Exactly one blank joins pattern and value however they were spaced;
                // blif_cover_to_lut_mask splits the row at that blank.
                std::string row = l.tokens.size() == 2 ? l.tokens[0] + " " + l.tokens[1] : l.tokens[0];
                last_cmd->rows.emplace_back(row, l.line);
                continue;
            }
            if (d == ".model") {
                if (cur && !cur->ended)
                    fail(l.line, "missing .end for model '" + cur->name + "' (started at line " +
                                     std::to_string(cur->line) + ")");
                if (l.tokens.size() < 2)
                    fail(l.line, ".model needs a name");
                // Names must be unique because m_model_index maps each name to a single position.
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
                cur->commands.push_back({BLIF_COMMAND::NAMES, l.line, {l.tokens.begin() + 1, l.tokens.end()}, {}, {}, {}});
                last_cmd = &cur->commands.back();
            } else if (d == ".latch") {
                // Counts the directive itself, so a latch has 2 to 5 fields; add_latch reads the
                // first two without checking.
                if (l.tokens.size() < 3 || l.tokens.size() > 6)
                    fail(l.line, ".latch takes INPUT OUTPUT [TYPE CONTROL] [INIT]");
                cur->commands.push_back({BLIF_COMMAND::LATCH, l.line, {l.tokens.begin() + 1, l.tokens.end()}, {}, {}, {}});
                last_cmd = &cur->commands.back();
            } else if (d == ".subckt" || d == ".gate") {
                if (l.tokens.size() < 2)
                    fail(l.line, d + " needs a model name");
                BLIF_COMMAND c{BLIF_COMMAND::SUBCKT, l.line, {l.tokens.begin() + 2, l.tokens.end()}, l.tokens[1], {}, {}};
                // Ensures text on both sides of an '=', which add_subckt relies on when it splits.
                // It splits at the first one, so 'a=b[1]=x' connects pin 'a' to the signal
                // 'b[1]=x'.
                for (const auto &a : c.args)
                    if (a.find('=') == std::string::npos || a.front() == '=' || a.back() == '=')
                        fail(l.line, "bad connection '" + a + "' in " + d + " (expected FORMAL=ACTUAL)");
                cur->commands.push_back(std::move(c));
                last_cmd = &cur->commands.back();
            } else if (d == ".blackbox") {
                cur->blackbox = true;
                last_cmd = nullptr;
            } else if (d == ".param" || d == ".attr") {
                if (!last_cmd || last_cmd->kind == BLIF_COMMAND::NAMES)
                    fail(l.line, d + " must follow a .subckt or .gate");
                if (l.tokens.size() < 2)
                    fail(l.line, d + " needs a name");
                std::string v;
                // The value is the rest of the line with its tokens joined by single blanks, so
                // runs of blanks inside it are not kept. A directive with only a name gives an
                // empty value.
                for (size_t i = 2; i < l.tokens.size(); ++i)
                    v += (i > 2 ? " " : "") + l.tokens[i];
                last_cmd->params.emplace_back(l.tokens[1], v);
            } else if (d == ".clock" || d == ".cname" || d == ".area" || d == ".delay" || d == ".wire_load_slope" ||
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
        // One more than the limit is enough to tell that it was passed. Sums are clamped here, and
        // a model that reaches it fails before a parent adds its size, so the count cannot wrap
        // around.
        const uint64_t cap = BLIF_MAX_EXPANDED_CELLS + 1;
        struct SIZE
        {
            uint64_t cells = 0;
            int depth = 0;
            // State 1 marks the models on the current path, so meeting one again means recursion.
            // State 2 marks a finished size that later instances reuse, which keeps the walk
            // linear in the file even when the expanded design is huge.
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
                // An unknown model is passed over here and reported by add_subckt; a black box has
                // nothing below it to measure.
                if (it == m_model_index.end() || m_models[it->second].blackbox)
                    continue;
                SIZE &child = size[it->second];
                if (child.state == 1)
                    fail(c.line, "model '" + c.model + "' instantiates itself");
                if (child.state == 0) {
                    // walk.size() is the number of levels open now, the top included, so this
                    // stops the descent before a level too many is entered.
                    if (walk.size() >= static_cast<size_t>(BLIF_MAX_HIERARCHY_DEPTH))
                        fail(c.line, "the hierarchy is deeper than " + std::to_string(BLIF_MAX_HIERARCHY_DEPTH) +
                                         " levels here (model '" + c.model + "')");
                    child.state = 1;
                    // push_back may move the frames and leave f dangling. That is harmless only
                    // because f.next was advanced earlier and the loop continues without touching
                    // f again.
                    walk.push_back({it->second, 0});
                }
                continue;
            }
            // Every instance of the model is done: its size is known.
            SIZE &own = size[f.model];
            // Ports count as cells too. A model with 2 inputs, 1 output and 3 gates has 6; a
            // parent with 1 input, 1 output and two instances of it has 2 + 2 * (1 + 6) = 16.
            own.cells = m.inputs.size() + m.outputs.size();
            for (const BLIF_COMMAND &c : m.commands) {
                uint64_t add = 1;
                auto it = c.kind == BLIF_COMMAND::SUBCKT ? m_model_index.find(c.model) : m_model_index.end();
                if (it != m_model_index.end() && !m_models[it->second].blackbox) {
                    add += size[it->second].cells;
                    own.depth = std::max(own.depth, size[it->second].depth + 1);
                    // The check on walk.size() sees only models entered for the first time. A
                    // child already measured under a shallow parent is not entered again from a
                    // deeper one, and its stored depth shows here that the two together are too
                    // deep.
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
        std::string signal;
        int line;
    };

    // The state of one instance of a model during elaboration. Each call of elaborate makes its
    // own, so equal signal names in parent and child, or in two instances of a model, stay
    // separate.
    struct SCOPE
    {
        CDB_ATOM_NETLIST *nl;
        std::unordered_map<std::string, std::pair<CDB_ATOM_OTERM *, int>> drivers; // signal -> (driver, line)
        std::vector<PENDING> pending;
        std::unordered_map<std::string, int> next_suffix; // base name -> first "~N" suffix not tried
    };

    const BLIF_MODEL *find_model(const std::string &name) const
    {
        auto it = m_model_index.find(name);
        return it == m_model_index.end() ? nullptr : &m_models[it->second];
    }

    // Records o as the single driver of sig and names the terminal after the signal. emplace keeps
    // the first entry on a clash, which lets the message give the line of the first driver.
    void define(SCOPE &s, const std::string &sig, CDB_ATOM_OTERM *o, int line)
    {
        auto [it, fresh] = s.drivers.emplace(sig, std::make_pair(o, line));
        if (!fresh)
            fail(line, "signal '" + sig + "' has a second driver (first driven at line " +
                           std::to_string(it->second.second) + ")");
        o->set_instance_name(s.nl->get_name_root()->get_or_create_child(sig));
    }

    // Returns a name that no atom of this netlist holds yet; a name that exists without an atom,
    // such as one made for a signal by define, is reused. Three requests for 'u' give 'u', 'u~1'
    // and 'u~2', provided the caller creates the atom before asking again, since the name is not
    // reserved here.
    HDB_INSTANCE_NAME *unique_atom_name(SCOPE &s, const std::string &base)
    {
        HDB_INSTANCE_NAME *root = s.nl->get_name_root();
        std::string u = base;
        // Suffixes taken stay taken: the search for a base goes on where it stopped last time
        // (many instances of one name take linear time).
        int &next = s.next_suffix[base];
        if (root->find_child(u) && s.nl->find_atom(root->find_child(u)))
            for (next = std::max(next, 1);; ++next) {
                u = base + "~" + std::to_string(next);
                if (!root->find_child(u) || !s.nl->find_atom(root->find_child(u)))
                    break;
            }
        return root->get_or_create_child(u);
    }

    // Guesses the kind of hard block from the model name, ignoring case. The order matters:
    // 'lutram' also contains 'ram', so it must be tested first. A name that matches nothing
    // becomes GENERIC.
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

    // Strips the bit index, so that 'qa[0]' and 'qa[7]' both belong to the group 'qa'; a pin
    // without a bracket is its own group.
    static std::string pin_group(const std::string &formal)
    {
        size_t b = formal.find('[');
        return b == std::string::npos ? formal : formal.substr(0, b);
    }

    // Builds one instance of m in nl: inputs first, then the commands, then the outputs, and
    // connections last. It recurses through add_subckt for child models. stack holds the names of
    // the models being built; an error leaves it unpopped, which does not matter because run then
    // gives up.
    void elaborate(const BLIF_MODEL &m, CDB_ATOM_NETLIST &nl, std::vector<std::string> &stack)
    {
        if (m.blackbox)
            fail(m.line, "the top model '" + m.name + "' is a .blackbox");
        stack.push_back(m.name);
        SCOPE s{&nl, {}, {}, {}};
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
                // A child's port is a port node whose index is the pin's position in the model,
                // the same index add_subckt gives the instance's terminal.
                CDB_ATOM_NODE *a = nl.create_port_node(true, static_cast<int>(i), sig);
                a->set_model_name(sig);
                o = a->get_output_term_by_type(DB_OPORT_HIER_IN, static_cast<int>(i));
            }
            define(s, sig, o, line);
        }

        for (const BLIF_COMMAND &c : m.commands) {
            switch (c.kind) {
            case BLIF_COMMAND::NAMES: add_names(s, c); break;
            case BLIF_COMMAND::LATCH: add_latch(s, c); break;
            case BLIF_COMMAND::SUBCKT: add_subckt(s, c, stack); break;
            }
        }

        // An output only reads its signal, so define never sees it; this set is what catches a
        // name listed twice.
        std::set<std::string> seen_out;
        for (size_t i = 0; i < m.outputs.size(); ++i) {
            const auto &[sig, line] = m.outputs[i];
            if (!seen_out.insert(sig).second)
                fail(line, "output '" + sig + "' is listed twice");
            CDB_ATOM_ITERM *t;
            if (top) {
                // The suffix keeps the output apart from the cell that drives it: for a register q
                // feeding output q, the atoms are 'q' and 'q~output'. The plain port name is kept
                // as the model name.
                CDB_ATOM_NODE *a = nl.create_atom(CDB_ATOM_TYPE::IO_OUT, unique_atom_name(s, sig + "~output"));
                a->set_model_name(sig);
                a->get_instance_name()->set_flag(HDB_INSTANCE_NAME::FLAG_TOP_OUTPUT_PORT);
                t = a->create_iterm(DB_IPORT_IO_DATAIN);
            } else {
                CDB_ATOM_NODE *a = nl.create_port_node(false, static_cast<int>(i), sig + "~output");
                a->set_model_name(sig);
                t = a->get_input_term_by_type(DB_IPORT_HIER_OUT, static_cast<int>(i));
            }
            s.pending.push_back({t, sig, line});
        }

        // By now every signal of the model has its driver recorded, so one that is not found has
        // none at all. An undriven signal is an error, not a constant.
        for (const PENDING &p : s.pending) {
            auto it = s.drivers.find(p.signal);
            if (it == s.drivers.end())
                fail(p.line, "unknown signal '" + p.signal + "' (not an input and driven by nothing)");
            it->second.first->insert_fanout(p.iterm);
        }
        stack.pop_back();
    }

    // Turns a .names into a LUT atom. Without inputs it becomes a LUT holding a constant, and
    // without rows too, since an empty cover is 0.
    void add_names(SCOPE &s, const BLIF_COMMAND &c)
    {
        int k = static_cast<int>(c.args.size()) - 1;
        const std::string &out = c.args.back();
        if (k > CDB_MAX_LUT_INPUTS)
            fail(c.line, "'.names' for '" + out + "' has " + std::to_string(k) + " inputs; the device's LUTs take at most " +
                             std::to_string(CDB_MAX_LUT_INPUTS));
        std::vector<std::string> rows;
        for (const auto &[row, line] : c.rows) {
            std::vector<std::string> one{row};
            unsigned long long dummy;
            std::string why;
            // Each row is first tried alone so that the message can name its own line; the mask of
            // this trial is dropped. The call on all rows together then finds what a single row
            // cannot show, a mix of values 0 and 1.
            if (!blif_cover_to_lut_mask(one, k, dummy, why))
                fail(line, "bad cover line '" + row + "' of '" + out + "': " + why);
            rows.push_back(row);
        }
        unsigned long long mask = 0;
        std::string why;
        if (!blif_cover_to_lut_mask(rows, k, mask, why))
            fail(c.line, "bad cover of '" + out + "': " + why);
        CDB_ATOM_NODE *a = s.nl->create_atom(CDB_ATOM_TYPE::LCELL_COMB, unique_atom_name(s, out));
        a->set_lut_mask(mask);
        for (int i = 0; i < k; ++i)
            s.pending.push_back({a->create_iterm(DB_IPORT_DATAA + i), c.args[i], c.line});
        define(s, out, a->create_oterm(DB_OPORT_COMB_OUT), c.line);
    }

    void add_latch(SCOPE &s, const BLIF_COMMAND &c)
    {
        const std::string &d = c.args[0], &q = c.args[1];
        std::string type, clock, init = "3";
        // The number of fields decides their meaning: three are D Q INIT, four are D Q TYPE CLOCK,
        // five are all of them. 'd q re clk 0' therefore has type re, clock clk and initial value
        // 0. With two or three fields no clock is given, and the latch is refused below.
        if (c.args.size() == 3) {
            init = c.args[2];
        } else if (c.args.size() >= 4) {
            type = c.args[2];
            clock = c.args[3];
            if (c.args.size() == 5)
                init = c.args[4];
        }
        // Besides reporting bad input, this limits init to one digit, so init[0] - '0' below
        // yields 0 to 3.
        if (init != "0" && init != "1" && init != "2" && init != "3")
            fail(c.line, "latch '" + q + "' has initial value '" + init + "' (expected 0, 1, 2 or 3)");
        if (type.empty() || clock.empty() || clock == "NIL")
            fail(c.line, "latch '" + q + "' has no clock: only clocked edge registers (re, fe) are supported");
        if (type != "re" && type != "fe")
            fail(c.line, "latch '" + q + "' is of type '" + type +
                             "': only clocked edge registers (re, fe) are supported");
        CDB_ATOM_NODE *a = s.nl->create_atom(CDB_ATOM_TYPE::FF, unique_atom_name(s, q));
        a->set_power_up(init[0] - '0');
        s.pending.push_back({a->create_iterm(DB_IPORT_D), d, c.line});
        CDB_ATOM_ITERM *clk = a->create_iterm(DB_IPORT_CLK);
        // There is no separate falling-edge register: 'fe' is the same FF atom with its clock pin
        // inverted.
        if (type == "fe")
            clk->set_invert();
        s.pending.push_back({clk, clock, c.line});
        define(s, q, a->create_oterm(DB_OPORT_REG_OUT), c.line);
    }

    // Instantiates a model: one with contents becomes a blackbox node with a child netlist built
    // by elaborate, a .blackbox becomes one hard-block atom whose pins are sorted into port types
    // by name. Pins left out of the command still get their terminal, but no connection.
    void add_subckt(SCOPE &s, const BLIF_COMMAND &c, std::vector<std::string> &stack)
    {
        const BLIF_MODEL *m = find_model(c.model);
        if (!m)
            fail(c.line, "unknown model '" + c.model + "' (neither defined nor declared .blackbox in this file)");
        for (const auto &n : stack)
            if (n == c.model)
                fail(c.line, "model '" + c.model + "' instantiates itself");
        // Maps formal pins to signals. Pins are later walked in the order of the model and looked
        // up here, so the order of the connections in the command has no effect on terminal
        // indices.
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
        // Name the instance after its first connected output (BLIF has no instance names).
        std::string base = c.model;
        for (const auto &p : m->outputs)
            if (conn.count(p.first)) {
                // An instance of 'add' whose first connected output drives 's' is named 's~add';
                // without a connected output it is just 'add'. unique_atom_name makes repeats
                // distinct.
                base = conn[p.first] + "~" + c.model;
                break;
            }
        HDB_INSTANCE_NAME *iname = unique_atom_name(s, base);
        iname->set_source_component(c.model);

        if (!m->blackbox) {
            CDB_ATOM_BLACKBOX *bb = s.nl->create_blackbox(iname, c.model);
            for (const auto &kv : c.params)
                bb->set_param(kv.first, kv.second);
            for (size_t i = 0; i < m->inputs.size(); ++i) {
                CDB_ATOM_ITERM *t = bb->create_iterm(DB_IPORT_BLACKBOX_IN, static_cast<int>(i));
                t->set_pin_name(m->inputs[i].first);
                auto it = conn.find(m->inputs[i].first);
                if (it != conn.end())
                    s.pending.push_back({t, it->second, c.line});
            }
            for (size_t i = 0; i < m->outputs.size(); ++i) {
                CDB_ATOM_OTERM *o = bb->create_oterm(DB_OPORT_BLACKBOX_OUT, static_cast<int>(i));
                o->set_pin_name(m->outputs[i].first);
                auto it = conn.find(m->outputs[i].first);
                if (it != conn.end())
                    define(s, it->second, o, c.line);
            }
            // The child is built at once, with its own SCOPE, while this model's connections still
            // wait in s.pending. m stays valid because m_models no longer grows after parsing.
            elaborate(*m, *bb->create_child_netlist(), stack);
            return;
        }

        // A hard block.
        uint16_t type = block_type_of(c.model);
        CDB_ATOM_NODE *a = s.nl->create_atom(type, iname);
        a->set_model_name(c.model);
        for (const auto &kv : c.params)
            a->set_param(kv.first, kv.second);
        bool ram = type == CDB_ATOM_TYPE::RAM || type == CDB_ATOM_TYPE::LUTRAM;
        // Counts terminals per port type, so each type gets indices 0, 1, 2 and so on in the order
        // the model lists its pins.
        std::map<int, int> next_index;
        std::vector<std::string> in_groups, out_groups;
        int clocks = 0, clock_pins = 0; // connected clocks, clock pins
        for (const auto &[formal, line] : m->inputs) {
            (void)line;
            int port = DB_IPORT_BLACKBOX_IN;
            if (is_clock_pin(formal)) {
                // Chosen by the position among all clock pins, connected or not: a RAM's first
                // clock pin is CLK0 and any later one CLK1. Whether the RAM counts as dual-clock
                // depends on the connected ones alone.
                port = ram ? (clock_pins == 0 ? DB_IPORT_CLK0 : DB_IPORT_CLK1) : DB_IPORT_CLK;
                ++clock_pins;
                clocks += conn.count(formal) ? 1 : 0;
            } else if (ram) {
                std::string g = pin_group(formal);
                // A group name ending in 2, b or B means the second port: 'we2' becomes the port B
                // write enable and 'addr_b[3]' a read-side pin, while 'addr_a[3]' goes to the
                // write side. The test runs on the group, since the pin itself may end in a
                // bracket.
                bool second = !g.empty() && (g.back() == '2' || g.back() == 'b' || g.back() == 'B');
                if (g.rfind("we", 0) == 0)
                    port = type == CDB_ATOM_TYPE::LUTRAM ? DB_IPORT_LUTRAM_WE
                                                         : (second ? DB_IPORT_RAM_PORTB_WE : DB_IPORT_RAM_PORTA_WE);
                else
                    port = second ? DB_IPORT_RAM_READ_SIDE : DB_IPORT_RAM_WRITE_SIDE;
            } else if (type == CDB_ATOM_TYPE::MAC) {
                port = DB_IPORT_MAC_DATA;
            }
            CDB_ATOM_ITERM *t = a->create_iterm(port, next_index[port]++);
            t->set_pin_name(formal);
            auto it = conn.find(formal);
            if (it != conn.end())
                s.pending.push_back({t, it->second, c.line});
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
                simple_dual_port = std::atoi(kv.second.c_str()) == 3;
        std::string first_group;
        for (const auto &[formal, line] : m->outputs) {
            (void)line;
            int port = DB_OPORT_BLACKBOX_OUT;
            if (ram) {
                std::string g = pin_group(formal);
                if (first_group.empty())
                    first_group = g;
                if (type == CDB_ATOM_TYPE::LUTRAM || (out_group_set.size() == 1 && simple_dual_port))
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
                define(s, it->second, o, c.line);
        }
        if (ram) {
            CDB_RAM_INFO &ri = a->ram_info();
            ri.dual_clock = clocks > 1;
            // atoi yields 0 for text that is not a number, so a malformed width or mode is read as
            // 0 rather than reported.
            if (const std::string *mode = a->get_param("ram_mode"))
                ri.ram_mode = std::atoi(mode->c_str());
            if (const std::string *w = a->get_param("port_a_data_width"))
                ri.data_width[0] = std::atoi(w->c_str());
            if (const std::string *w = a->get_param("port_b_data_width"))
                ri.data_width[1] = std::atoi(w->c_str());
            if (const std::string *e = a->get_param("ecc"))
                if (*e == "1" || *e == "on")
                    ri.port_flags[0].insert(82);
            if (const std::string *mif = a->get_param("init_file"))
                ri.mif_filename = *mif;
            // Port clocks: the write side on the first clock, the read side on the second when
            // there is one; outputs unregistered unless a parameter names their clock.
            int wclk = DB_IPORT_CLK0, rclk = clocks > 1 ? DB_IPORT_CLK1 : DB_IPORT_CLK0;
            // With no clock connected, no port clock is recorded and the clock parameters below
            // are not consulted either.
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
                // These run after the defaults above and overwrite them. Data side and write
                // enable are set together, so both stay on the same clock.
                if (const std::string *v = a->get_param("write_clock"))
                    ri.input_port_clock[DB_IPORT_RAM_WRITE_SIDE] = ri.input_port_clock[DB_IPORT_RAM_PORTA_WE] = clock_of(*v);
                if (const std::string *v = a->get_param("read_clock"))
                    ri.input_port_clock[DB_IPORT_RAM_READ_SIDE] = ri.input_port_clock[DB_IPORT_RAM_PORTB_WE] = clock_of(*v);
                for (auto [param, port] : {std::pair<const char *, int>{"port_a_out_clock", DB_OPORT_RAM_PORTA_OUT},
                                           std::pair<const char *, int>{"port_b_out_clock", DB_OPORT_RAM_PORTB_OUT}})
                    if (const std::string *v = a->get_param(param))
                        if (*v != "none")
                            ri.output_port_clock[port] = (*v == "clock1" || *v == "1") ? DB_IPORT_CLK1 : DB_IPORT_CLK0;
            }
        }
    }

    std::string m_label;
    int m_line_no = 0;
    // Number of the last physical line read, used for errors that show only at the end of the
    // file, such as a missing .end.
    int m_last_line = 0;
    std::vector<BLIF_MODEL> m_models; // a vector of models; pointers into it are taken only after parsing
    std::unordered_map<std::string, size_t> m_model_index; // name -> position in m_models
    std::vector<std::string> m_warnings;
};

} // namespace

// Converts cover rows, each 'PATTERN VALUE' or just 'VALUE' when k is 0, to a 64-bit mask. It
// returns false with the reason in why for k outside 0 to 6, a malformed row or mixed values; mask
// is then left as the caller had it. Rows may overlap or repeat, since they only mark input
// combinations as covered.
bool blif_cover_to_lut_mask(const std::vector<std::string> &rows, int k, unsigned long long &mask, std::string &why)
{
    if (k < 0 || k > 6) {
        why = "a LUT mask holds at most 6 inputs";
        return false;
    }
    // Stays -1 while no row has been seen, which tells an empty cover from one whose rows have
    // value 0.
    int out_value = -1;
    const unsigned n = 1u << k;
    std::vector<char> covered(n, 0);
    for (const std::string &r : rows) {
        std::string pattern, value;
        size_t sp = r.find(' ');
        if (k == 0) {
            if (sp != std::string::npos) {
                why = "a cover without inputs has only the value on each line";
                return false;
            }
            value = r;
        } else {
            if (sp == std::string::npos) {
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
        for (char ch : pattern)
            if (ch != '0' && ch != '1' && ch != '-') {
                why = "pattern character '";
                why.push_back(ch);
                why += "' (expected 0, 1 or -)";
                return false;
            }
        int v = value[0] - '0';
        if (out_value >= 0 && v != out_value) {
            why = "the cover mixes rows of value 0 and 1";
            return false;
        }
        out_value = v;
        // Marks each of the 2^k input numbers the pattern matches. For k = 2 the pattern '1-' asks
        // for bit 0 set and any bit 1, so it covers 1 and 3.
        for (unsigned m = 0; m < n; ++m) {
            bool match = true;
            for (int i = 0; i < k && match; ++i) {
                char ch = pattern[i];
                int bit = (m >> i) & 1;
                match = ch == '-' || (ch - '0') == bit;
            }
            if (match)
                covered[m] = 1;
        }
    }
    // An empty cover is constant 0; an OFF-set cover is the complement of its rows.
    mask = 0;
    // Input number m is stored in bit 63 - m, and m % n repeats the table so that unused inputs
    // have no influence. With k = 2 the row '11 1' covers 3, which sets bits 60, 56, ... 0 and
    // gives 0x1111111111111111; '11 0' gives the complement, 0xEEEEEEEEEEEEEEEE.
    for (unsigned m = 0; m < 64; ++m) {
        bool f = out_value == 0 ? !covered[m % n] : (out_value == 1 && covered[m % n]);
        if (f)
            mask |= 1ull << (63 - m);
    }
    return true;
}

// file_label takes the place of a path in front of the line number in messages.
BLIF_READ_RESULT blif_read_string(const std::string &text, const std::string &file_label)
{
    std::istringstream in(text);
    return BLIF_READER(file_label).run(in);
}

BLIF_READ_RESULT blif_read_file(const std::string &path)
{
    std::ifstream in(path);
    // A file that cannot be opened is reported through the result, like a syntax error but without
    // a line number, so callers have one place to look for failures.
    if (!in) {
        BLIF_READ_RESULT r;
        r.error = path + ": cannot open the file";
        return r;
    }
    return BLIF_READER(path).run(in);
}
