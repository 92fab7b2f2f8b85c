// Mutants of a retimed design, each one small change of the kinds a broken retime or a broken
// netlist writer makes: a LUT's cover row changed, a register added on a net or dropped (its
// output the net before it), a register's clock edge or clock changed, an enable's or a clear's
// polarity inverted, a block's parameter changed, a power-up value changed. Sites are drawn
// with a fixed seed, so a seed gives the same mutants every run.
#pragma once

#include <functional>

#include "tests/tools/prove_mutants/oracle.h"

namespace provemut {

// Turns the BLIF text of a design into single-change variants of it. The constructor splits the
// text into lines and indexes the cells of one model, recording for each the line numbers of its
// statement, cover rows, parameters and power-up attribute. Making mutants then collects the sites
// that suit each kind, draws among them at random, and edits a fresh copy of the lines through
// those recorded numbers before joining the copy back into text. The index and the stored lines
// stay unchanged after construction, so every mutant starts from the same design and carries one
// edit.
struct MUTANT
{
    std::string kind; // "lut", "register added", "register dropped", "edge", "clock", "enable or clear",
                      // "block parameter", "init"
    std::string what; // the change, for the record
    // Joined from all the stored lines, so models other than the top, black boxes included, come
    // along with the edit.
    std::string text; // the mutant BLIF
};

class MUTANT_MAKER
{
public:
    // The member initialisers run before the body, so the lines are already split when index()
    // walks them. An empty top lets index() choose the model.
    MUTANT_MAKER(const std::string &text, const std::string &top) : m_lines(blif_lines(text)), m_top(top) { index(top); }

    // Up to per_kind mutants of each kind of kinds (empty: every kind), drawn with seed.
    std::vector<MUTANT> make(uint64_t seed, int per_kind, const std::set<std::string> &kinds = {}) const
    {
        // One generator serves all the kinds in turn, and a kind left out draws nothing. The same
        // seed therefore repeats its mutants only for the same text, per_kind and kinds; asking
        // for "edge" alone can pick other registers than a run over every kind.
        RANDOM rnd(seed);
        std::vector<MUTANT> out;
        // Draws sites without replacement until per_kind mutants are made or the pool is empty.
        // With five sites and per_kind 3, one refused edit still leaves four sites to fill the
        // three places. An edit returns false when the site offers nothing to change, and that
        // site is not counted.
        auto take = [&](const std::string &kind, const std::vector<size_t> &sites,
                        const std::function<bool(size_t, std::vector<std::string> &, std::string &)> &edit) {
            if (!kinds.empty() && !kinds.count(kind))
                return;
            std::vector<size_t> pool = sites;
            int made = 0;
            while (made < per_kind && !pool.empty()) {
                const size_t k = rnd.below(pool.size());
                const size_t cell = pool[k];
                pool.erase(pool.begin() + static_cast<long>(k));
                // Edits index this copy by the line numbers taken at construction, so they must
                // not insert or erase elements. Extra lines go in as a newline inside an element,
                // and removed ones become the "\x01" mark that the join below skips.
                std::vector<std::string> lines = m_lines;
                std::string what;
                if (!edit(cell, lines, what))
                    continue;
                std::string text;
                for (const std::string &l : lines)
                    if (l != "\x01")
                        text += l + "\n";
                // A register dropped from a loop leaves a loop of logic: no mutant of interest.
                if (kind == "register dropped") {
                    // Flattening and ordering the logic throws when the candidate cannot be
                    // evaluated. The candidate is then passed over without counting towards
                    // per_kind, and another register is drawn.
                    try {
                        NETLIST nl;
                        detail::FLATTENER(parse_blif(text), nl).top(m_top);
                        levelise(nl);
                    } catch (const SIM_ERROR &) {
                        continue;
                    }
                }
                out.push_back({kind, what, text});
                ++made;
            }
        };
        // These hold indices into m_cells, in file order. The lists and the sorted clock set keep
        // a fixed order, which repeatable draws depend on.
        std::vector<size_t> luts, regs, cells_with_controls, blocks_with_params, inits;
        std::set<std::string> clocks;
        for (size_t i = 0; i < m_cells.size(); ++i) {
            const CELL &c = m_cells[i];
            // Three words mean at least one input, so a cover row has both a cube and an output
            // value. A constant such as ".names y" with the row "1" has no cube to flip and is
            // left out.
            if (c.kind == ".names" && c.words.size() >= 3 && !c.rows.empty())
                luts.push_back(i);
            if (c.is_register) {
                regs.push_back(i);
                clocks.insert(c.clock);
                if (c.init_line != std::string::npos || c.kind == ".latch")
                    inits.push_back(i);
            }
            if (c.is_register && (c.pins.count("E") || c.pins.count("R")))
                cells_with_controls.push_back(i);
            if (c.kind == ".subckt" && c.model.rfind("vexel_", 0) == 0 && !c.params.empty())
                blocks_with_params.push_back(i);
        }

        // Flips one literal of one row. For "1-0 1" the candidates are positions 0 and 2; picking
        // 2 gives "1-1 1". The result can still compute the same function, for instance when
        // another row already covers both cubes.
        take("lut", luts, [&](size_t i, std::vector<std::string> &lines, std::string &what) {
            const CELL &c = m_cells[i];
            const size_t row_line = c.rows[rnd.below(c.rows.size())];
            std::string &row = lines[row_line];
            const std::vector<std::string> w = split_words(row);
            std::string cube = w[0];
            std::vector<size_t> fixed;
            for (size_t k = 0; k < cube.size(); ++k)
                if (cube[k] != '-')
                    fixed.push_back(k);
            // A cube of dashes alone has no literal to flip, so its first dash becomes 1, which
            // narrows the row.
            const size_t at = fixed.empty() ? 0 : fixed[rnd.below(fixed.size())];
            cube[at] = cube[at] == '1' ? '0' : '1';
            // The row is a reference into the lines, so the record has to quote it before the next
            // statement overwrites it.
            what = "cover row '" + row + "' of " + c.words.back() + " made '" + cube + " " + w[1] + "'";
            row = cube + " " + w[1];
            return true;
        });
        // Puts the register between the LUT and its readers. The LUT's output y is renamed
        // y~mutant and a latch drives y from it, so no reader needs editing. Clock and edge are
        // borrowed from a randomly drawn register of the design; without one there is no clock to
        // use and the edit is refused.
        take("register added", luts, [&](size_t i, std::vector<std::string> &lines, std::string &what) {
            if (regs.empty())
                return false;
            const CELL &c = m_cells[i];
            const CELL &r = m_cells[regs[rnd.below(regs.size())]];
            const std::string net = c.words.back(), pre = net + "~mutant";
            std::vector<std::string> w = c.words;
            w.back() = pre;
            lines[c.line] = join(w);
            // Appended to the cell's last line, after its cover rows, because a latch placed
            // sooner would cut the rows off from their .names.
            lines[c.end - 1] += "\n.latch " + pre + " " + net + " " + (r.falling ? "fe " : "re ") + r.clock + " 0";
            what = "a register (power-up 0) on " + net;
            return true;
        });
        // Replaces the register with a buffer from d to q. Its remaining lines, such as the init
        // attribute, go too, since they would otherwise attach to the buffer. Any enable or clear
        // disappears with the cell.
        take("register dropped", regs, [&](size_t i, std::vector<std::string> &lines, std::string &what) {
            const CELL &c = m_cells[i];
            lines[c.line] = ".names " + c.d + " " + c.q + "\n1 1";
            for (size_t k = c.line + 1; k < c.end; ++k)
                lines[k] = "\x01";
            what = "register " + c.q + " dropped";
            return true;
        });
        // A latch names its edge in the fourth word. A cell carries it as the first code letter,
        // so $_DFFE_PP_ becomes $_DFFE_NP_.
        take("edge", regs, [&](size_t i, std::vector<std::string> &lines, std::string &what) {
            const CELL &c = m_cells[i];
            std::vector<std::string> w = c.words;
            if (c.kind == ".latch")
                w[3] = c.falling ? "re" : "fe";
            else
                w[1] = with_letter(c.model, 0, c.falling ? 'P' : 'N');
            lines[c.line] = join(w);
            what = "register " + c.q + " on the " + (c.falling ? "rising" : "falling") + " edge";
            return true;
        });
        // With fewer than two register clocks the list of others would be empty and there would be
        // nothing to draw from.
        if (clocks.size() > 1)
            take("clock", regs, [&](size_t i, std::vector<std::string> &lines, std::string &what) {
                const CELL &c = m_cells[i];
                std::vector<std::string> others;
                for (const std::string &k : clocks)
                    if (k != c.clock)
                        others.push_back(k);
                const std::string to = others[rnd.below(others.size())];
                std::vector<std::string> w = c.words;
                if (c.kind == ".latch")
                    w[4] = to;
                else
                    for (std::string &p : w)
                        if (p.rfind("C=", 0) == 0)
                            p = "C=" + to;
                lines[c.line] = join(w);
                what = "register " + c.q + " on clock " + to;
                return true;
            });
        // In $_SDFFCE_PP0P_ the code is PP0P: inverting the enable changes index 3 and gives PP0N,
        // inverting the clear changes index 1 and gives PN0P. The coin is tossed only when the
        // cell has both pins.
        take("enable or clear", cells_with_controls, [&](size_t i, std::vector<std::string> &lines, std::string &what) {
            const CELL &c = m_cells[i];
            std::vector<std::string> w = c.words;
            const std::string code = cell_code(c.model);
            // The enable is the last letter of a code of 2 or 4; the clear the second.
            const bool enable = c.pins.count("E") && (!c.pins.count("R") || rnd.below(2) == 0);
            const size_t at = enable ? code.size() - 1 : 1;
            w[1] = with_letter(c.model, at, code[at] == 'P' ? 'N' : 'P');
            lines[c.line] = join(w);
            what = std::string(enable ? "enable" : "clear") + " of " + c.q + " inverted (" + w[1] + ")";
            return true;
        });
        // Only the listed parameters are touched, as each has a simple opposite value. A block
        // with none of them is refused and another is drawn.
        take("block parameter", blocks_with_params, [&](size_t i, std::vector<std::string> &lines, std::string &what) {
            const CELL &c = m_cells[i];
            std::vector<std::pair<std::string, size_t>> choices;
            for (const auto &[name, line] : c.params)
                if (name == "a_signed" || name == "b_signed" || name == "input_reg" || name == "pipeline_reg" ||
                    name == "output_reg" || name == "port_b_out_clock")
                    choices.push_back({name, line});
            if (choices.empty())
                return false;
            const auto &[name, line] = choices[rnd.below(choices.size())];
            const std::string value = unquote(lines[line].substr(lines[line].find(name) + name.size()));
            std::string to;
            // This one holds a clock name, not a flag: any clock becomes "none", and "none"
            // becomes clock1 on vexel_ram_dc or clock0 on other models.
            if (name == "port_b_out_clock")
                to = value == "none" ? (c.model == "vexel_ram_dc" ? "clock1" : "clock0") : "none";
            else
                to = value == "1" ? "0" : "1";
            lines[line] = ".param " + name + " \"" + to + "\"";
            what = c.model + " " + c.q + ": " + name + " " + value + " -> " + to;
            return true;
        });
        take("init", inits, [&](size_t i, std::vector<std::string> &lines, std::string &what) {
            const CELL &c = m_cells[i];
            if (c.kind == ".latch") {
                std::vector<std::string> w = c.words;
                // A latch may omit its power-up value, which BLIF reads as 3, unknown. Writing it
                // out gives w[5] something to replace; 0 becomes 1, and 1, 2 or 3 becomes 0.
                if (w.size() < 6)
                    w.push_back("3");
                const std::string from = w[5];
                w[5] = from == "0" ? "1" : "0";
                lines[c.line] = join(w);
                what = "register " + c.q + " powers up " + w[5] + " (was " + from + ")";
            } else {
                const std::string from = unquote(lines[c.init_line].substr(lines[c.init_line].find("init") + 4));
                // Only the last character, the lowest bit, decides: 00000001 becomes 0, while 0 or
                // x becomes 1.
                const std::string to = !from.empty() && from.back() == '1' ? "0" : "1";
                lines[c.init_line] = ".attr init " + to;
                what = "register " + c.q + " powers up " + to + " (was " + from + ")";
            }
            return true;
        });
        return out;
    }

private:
    // One .names, .latch or .subckt statement with the lines that belong to it. The clock, d and q
    // nets are filled for registers; a vexel_ block sets q merely as a label.
    struct CELL
    {
        std::string kind, model;
        std::vector<std::string> words;
        size_t line = 0, end = 0;  // its lines: [line, end)
        std::vector<size_t> rows;  // .names cover rows
        std::map<std::string, std::string> pins;
        std::map<std::string, size_t> params; // name -> line
        size_t init_line = std::string::npos;
        bool is_register = false, falling = false;
        std::string clock, d, q;
    };
    std::vector<std::string> m_lines;
    std::string m_top;
    std::vector<CELL> m_cells;

    static std::string join(const std::vector<std::string> &w)
    {
        std::string s;
        for (const std::string &x : w)
            s += (s.empty() ? "" : " ") + x;
        return s;
    }
    // Searching from index 2 skips the underscore after the dollar sign, so the next one found
    // precedes the code. For $_SDFF_PP0_ that is index 6, and dropping the closing underscore
    // leaves PP0.
    static std::string cell_code(const std::string &model)
    {
        const size_t u = model.find('_', 2);
        return model.substr(u + 1, model.size() - u - 2);
    }
    static std::string with_letter(const std::string &model, size_t at, char letter)
    {
        std::string m = model;
        m[model.find('_', 2) + 1 + at] = letter;
        return m;
    }

    // The cells of the top model (the one named, else the first that is no black box).
    void index(const std::string &top)
    {
        bool in_top = false, seen_top = false;
        CELL *cur = nullptr;
        // Ends the open cell just before line at and clears the pointer. This must happen before
        // another cell is added, since growing m_cells can move the cells and leave the pointer
        // dangling.
        auto close = [&](size_t at) {
            if (cur)
                cur->end = at;
            cur = nullptr;
        };
        for (size_t i = 0; i < m_lines.size(); ++i) {
            const std::vector<std::string> w = split_words(m_lines[i]);
            if (w.empty())
                continue;
            if (w[0] == ".model") {
                close(i);
                in_top = !seen_top && (top.empty() || (w.size() > 1 && w[1] == top));
                // A black box declares itself on a later line; the top has cells.
                continue;
            }
            if (!in_top)
                continue;
            if (w[0] == ".blackbox") {
                in_top = false;
                continue;
            }
            if (w[0] == ".end") {
                close(i);
                // A model without cells does not count as the top, so with no name given the
                // search goes on to the next model.
                if (!m_cells.empty())
                    seen_top = true;
                in_top = false;
                continue;
            }
            if (w[0][0] != '.') {
                if (cur)
                    cur->rows.push_back(i);
                continue;
            }
            // These lines describe the cell above and do not close it, so they stay inside its
            // range and are removed with it.
            if (w[0] == ".attr" || w[0] == ".param" || w[0] == ".cname") {
                if (cur && w[0] == ".attr" && w.size() > 1 && w[1] == "init")
                    cur->init_line = i;
                if (cur && w[0] == ".param" && w.size() > 1)
                    cur->params[w[1]] = i;
                continue;
            }
            close(i);
            if (w[0] != ".names" && w[0] != ".latch" && w[0] != ".subckt")
                continue;
            m_cells.emplace_back();
            cur = &m_cells.back();
            cur->kind = w[0];
            cur->words = w;
            cur->line = i;
            // Latches with another type, or none, are still indexed as cells but are not treated
            // as registers, so no register edit touches them.
            if (w[0] == ".latch" && w.size() >= 5 && (w[3] == "re" || w[3] == "fe")) {
                cur->is_register = true;
                cur->falling = w[3] == "fe";
                cur->clock = w[4];
                cur->d = w[1];
                cur->q = w[2];
            }
            if (w[0] == ".subckt" && w.size() > 1) {
                cur->model = w[1];
                for (size_t k = 2; k < w.size(); ++k)
                    if (const size_t eq = w[k].find('='); eq != std::string::npos)
                        cur->pins[w[k].substr(0, eq)] = w[k].substr(eq + 1);
                const std::string &m = cur->model;
                if ((m.rfind("$_DFF", 0) == 0 || m.rfind("$_SDFF", 0) == 0) && cur->pins.count("C") &&
                    cur->pins.count("D") && cur->pins.count("Q")) {
                    cur->is_register = true;
                    cur->falling = cell_code(m)[0] == 'N';
                    cur->clock = cur->pins["C"];
                    cur->d = cur->pins["D"];
                    cur->q = cur->pins["Q"];
                }
                // The net on the last pin in name order, whether input or output, serves only to
                // identify the block in the mutant's record.
                if (m.rfind("vexel_", 0) == 0)
                    cur->q = cur->pins.empty() ? m : cur->pins.rbegin()->second;
            }
        }
        // Gives the last cell its end when the text stops without .end.
        close(m_lines.size());
    }
};

} // namespace provemut
