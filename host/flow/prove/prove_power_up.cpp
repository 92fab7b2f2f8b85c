// The witness proof for open power-up values (prove_power_up.h).
#include "host/flow/prove/prove_power_up.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

std::vector<std::string> prove_words_of(const std::string &line)
{
    std::vector<std::string> w;
    std::istringstream in(line);
    for (std::string s; in >> s;)
        w.push_back(s);
    return w;
}

namespace {

// One side's LUTs with their nets renamed with prefix.
void write_logic(std::ostream &o, const std::vector<std::string> &body, const std::string &prefix)
{
    for (const std::string &l : body) {
        const std::vector<std::string> w = prove_words_of(l);
        if (!w.empty() && w[0] == ".names") {
            o << ".names";
            for (size_t i = 1; i < w.size(); ++i)
                o << " " << prefix << w[i];
            o << "\n";
        } else {
            o << l << "\n";
        }
    }
}

// One side's LUTs and registers with their nets renamed with prefix. A register that load_value
// names is given in the first cycle by that net (a multiplexer before the register's output),
// the others keep their power-up value.
void write_side(std::ostream &o, const PROVE_NETLIST &side, const std::string &prefix,
                const std::map<std::string, std::string> &load_value)
{
    write_logic(o, side.body, prefix);
    for (const PROVE_NETLIST::LATCH &l : side.latches) {
        const auto load = load_value.find(l.q);
        if (load == load_value.end()) {
            o << ".latch " << prefix << l.d << " " << prefix << l.q << " " << l.init << "\n";
            continue;
        }
        o << ".latch " << prefix << l.d << " " << prefix << l.q << "~vexel~state 0\n"
          << ".names vexel~at~0 " << prefix << l.q << "~vexel~state " << load->second << " " << prefix << l.q
          << "\n01- 1\n1-1 1\n";
    }
}

// Whether a net of the revised design depends on one of its inputs in the same cycle (through
// LUTs only; a register ends the search).
class INPUT_CONES
{
  public:
    explicit INPUT_CONES(const PROVE_NETLIST &side)
    {
        for (const std::string &i : side.inputs)
            m_reaches[i] = true;
        for (const PROVE_NETLIST::LATCH &l : side.latches)
            m_reaches[l.q] = false;
        for (const std::string &l : side.body) {
            const std::vector<std::string> w = prove_words_of(l);
            if (w.size() >= 2 && w[0] == ".names")
                m_fanin[w.back()] = std::vector<std::string>(w.begin() + 1, w.end() - 1);
        }
    }
    bool has(const std::string &net) const { return m_fanin.count(net) || m_reaches.count(net); }
    // Iterative, so that a deep chain of logic does not exhaust the stack.
    bool reaches_input(const std::string &net)
    {
        // A net on the path being walked is not walked again: a combinational loop ends (the
        // flow refuses such designs before, this keeps the walk finite on its own).
        std::vector<std::pair<std::string, size_t>> stack{{net, 0}};
        std::set<std::string> on_path{net};
        while (!stack.empty()) {
            auto &[n, next] = stack.back();
            if (m_reaches.count(n)) {
                on_path.erase(n);
                stack.pop_back();
                continue;
            }
            const auto f = m_fanin.find(n);
            if (f == m_fanin.end()) { // undriven: a constant of the tools
                m_reaches[n] = false;
                stack.pop_back();
                continue;
            }
            if (next < f->second.size()) {
                const std::string in = f->second[next++];
                const auto r = m_reaches.find(in);
                if (r == m_reaches.end()) {
                    if (on_path.insert(in).second)
                        stack.emplace_back(in, 0);
                } else if (r->second) {
                    m_reaches[n] = true;
                    on_path.erase(n);
                    stack.pop_back();
                }
                continue;
            }
            m_reaches[n] = false;
            on_path.erase(n);
            stack.pop_back();
        }
        return m_reaches[net];
    }

  private:
    std::map<std::string, std::vector<std::string>> m_fanin;
    std::map<std::string, bool> m_reaches;
};

// A side's logic simulated on 64 input patterns at once (one bit of a word each).
class WITNESS_SIMULATION
{
  public:
    explicit WITNESS_SIMULATION(const PROVE_NETLIST &side)
    {
        for (size_t i = 0; i < side.body.size(); ++i) {
            const std::vector<std::string> w = prove_words_of(side.body[i]);
            if (w.empty() || w[0] != ".names")
                continue;
            LUT lut;
            for (size_t k = 1; k + 1 < w.size(); ++k)
                lut.inputs.push_back(net(w[k]));
            lut.output = net(w.back());
            for (size_t r = i + 1; r < side.body.size() && !side.body[r].empty() && side.body[r][0] != '.'; ++r) {
                const std::vector<std::string> row = prove_words_of(side.body[r]);
                if (row.size() == 1 && lut.inputs.empty())
                    lut.rows.push_back({"", row[0] == "1"});
                else if (row.size() == 2)
                    lut.rows.push_back({row[0], row[1] == "1"});
            }
            m_driver[lut.output] = m_luts.size();
            m_luts.push_back(std::move(lut));
        }
        // Topological order of the LUTs (depth first from each, without recursion).
        std::vector<char> state(m_luts.size(), 0);
        for (size_t root = 0; root < m_luts.size(); ++root) {
            std::vector<std::pair<size_t, size_t>> stack{{root, 0}};
            while (!stack.empty()) {
                auto &[l, next] = stack.back();
                if (state[l] == 2 || (next == 0 && state[l] == 1 && stack.size() > 1)) {
                    stack.pop_back();
                    continue;
                }
                state[l] = 1;
                if (next < m_luts[l].inputs.size()) {
                    const auto d = m_driver.find(m_luts[l].inputs[next++]);
                    if (d != m_driver.end() && state[d->second] == 0)
                        stack.emplace_back(d->second, 0);
                    continue;
                }
                state[l] = 2;
                m_order.push_back(l);
                stack.pop_back();
            }
        }
    }
    size_t net(const std::string &name)
    {
        const auto [it, added] = m_index.emplace(name, m_index.size());
        return it->second;
    }
    bool has(const std::string &name) const { return m_index.count(name) > 0; }
    size_t nets() const { return m_index.size(); }
    size_t luts() const { return m_luts.size(); }
    // Evaluates the LUTs on values (one word per net: inputs and register outputs set).
    void evaluate(std::vector<uint64_t> &values) const
    {
        values.resize(m_index.size(), 0);
        for (const size_t l : m_order) {
            const LUT &lut = m_luts[l];
            uint64_t on = 0;
            bool off_set = false;
            for (const auto &[pattern, value] : lut.rows) {
                uint64_t term = ~uint64_t(0);
                for (size_t k = 0; k < pattern.size() && k < lut.inputs.size(); ++k)
                    if (pattern[k] != '-')
                        term &= pattern[k] == '1' ? values[lut.inputs[k]] : ~values[lut.inputs[k]];
                on |= term;
                off_set = !value;
            }
            values[lut.output] = off_set ? ~on : on;
        }
    }

  private:
    struct LUT
    {
        std::vector<size_t> inputs;
        size_t output = 0;
        std::vector<std::pair<std::string, bool>> rows;
    };
    std::vector<LUT> m_luts;
    std::vector<size_t> m_order;
    std::map<std::string, size_t> m_index;
    std::map<size_t, size_t> m_driver;
};

// A candidate of the witness for one register of the original: a net of the revised design in the
// same cycle, or (after reset cycles) up to that many cycles before.
struct WITNESS_CANDIDATE
{
    std::string net;
    int cycles_before = 0;
    int *count = nullptr;
};

// Picks for each open register of the original the candidate that simulation does not refute:
// the revised design runs from random power-up states under random inputs, the original's state
// in each cycle is the picked candidates' values, and a candidate fits when in every next cycle
// it holds the value the original's logic gives its register's data net. Each register takes the
// first candidate that fits, until the picks settle. Returns the picks (index into
// each register's candidates, in the order of the original's open registers).
std::vector<size_t> pick_candidates(const PROVE_NETLIST &original, const PROVE_NETLIST &revised, int reset_cycles,
                                    const std::vector<const PROVE_NETLIST::LATCH *> &open,
                                    const std::vector<std::vector<WITNESS_CANDIDATE>> &candidates)
{
    std::vector<size_t> pick(open.size(), 0);
    WITNESS_SIMULATION rsim(revised), osim(original);
    std::vector<size_t> r_inputs, o_inputs, r_q, r_d, o_q, o_d;
    for (const std::string &i : revised.inputs)
        r_inputs.push_back(rsim.net(i));
    for (const std::string &i : revised.inputs)
        o_inputs.push_back(osim.net(i));
    for (const PROVE_NETLIST::LATCH &l : revised.latches) {
        r_q.push_back(rsim.net(l.q));
        r_d.push_back(rsim.net(l.d));
    }
    for (const PROVE_NETLIST::LATCH *l : open) {
        o_q.push_back(osim.net(l->q));
        o_d.push_back(osim.net(l->d));
    }
    std::vector<std::vector<size_t>> cand_net(open.size());
    for (size_t i = 0; i < open.size(); ++i)
        for (const WITNESS_CANDIDATE &c : candidates[i])
            cand_net[i].push_back(rsim.net(c.net));
    // The revised design's nets in each cycle.
    const int cycles = reset_cycles + 12;
    std::vector<std::vector<uint64_t>> r_values(cycles), inputs(cycles);
    uint64_t seed = 0x9e3779b97f4a7c15ULL;
    auto random = [&]() {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    std::vector<uint64_t> state(revised.latches.size());
    for (size_t k = 0; k < state.size(); ++k)
        state[k] = revised.latches[k].init == '2' ? random() : revised.latches[k].init == '1' ? ~uint64_t(0) : 0;
    for (int c = 0; c < cycles; ++c) {
        std::vector<uint64_t> &v = r_values[c];
        v.assign(rsim.nets(), 0);
        for (size_t k = 0; k < r_inputs.size(); ++k)
            inputs[c].push_back(v[r_inputs[k]] = random());
        for (size_t k = 0; k < r_q.size(); ++k)
            v[r_q[k]] = state[k];
        rsim.evaluate(v);
        for (size_t k = 0; k < r_d.size(); ++k)
            state[k] = v[r_d[k]];
    }
    auto value = [&](size_t reg, size_t cand, int c) {
        const WITNESS_CANDIDATE &cd = candidates[reg][cand];
        return r_values[c - cd.cycles_before][cand_net[reg][cand]];
    };
    // The original's data nets in the compared cycles from the picked state, with register
    // trial's state taken from its candidate cand instead.
    auto data_nets = [&](size_t trial, size_t cand, std::vector<std::vector<uint64_t>> &data) {
        data.assign(cycles, {});
        std::vector<uint64_t> v;
        for (int c = reset_cycles; c + 1 < cycles; ++c) {
            v.assign(osim.nets(), 0);
            for (size_t k = 0; k < o_inputs.size(); ++k)
                v[o_inputs[k]] = inputs[c][k];
            for (size_t k = 0; k < open.size(); ++k)
                v[o_q[k]] = value(k, k == trial ? cand : pick[k], c);
            osim.evaluate(v);
            for (size_t k = 0; k < open.size(); ++k)
                data[c].push_back(v[o_d[k]]);
        }
    };
    auto fits = [&](size_t k, size_t cand, const std::vector<std::vector<uint64_t>> &data) {
        for (int c = reset_cycles; c + 1 < cycles; ++c)
            if (value(k, cand, c + 1) != data[c][k])
                return false;
        return true;
    };
    // A bound on the trials' work (LUT evaluations), so that a large design's picks take seconds.
    const double budget = 1e8, per_trial = double(osim.luts()) * (cycles - reset_cycles) + 1;
    double work = 0;
    std::vector<std::vector<uint64_t>> data, trial;
    for (int round = 0; round < 16; ++round) {
        data_nets(open.size(), 0, data);
        bool changed = false;
        for (size_t k = 0; k < open.size(); ++k) {
            // The first candidate that fits, so that a pick made while others were wrong (0 fits a
            // register whose data net those held at 0) gives way to a likelier one.
            size_t cand = 0;
            while (cand < candidates[k].size() && !fits(k, cand, data))
                ++cand;
            // None fits the others' picks: the register's own state may feed its data net, so each
            // candidate is tried as its state.
            for (size_t c = 0; cand == candidates[k].size() && c < candidates[k].size() && work < budget; ++c) {
                work += per_trial;
                data_nets(k, c, trial);
                if (fits(k, c, trial))
                    cand = c;
            }
            if (cand < candidates[k].size() && cand != pick[k]) {
                pick[k] = cand;
                changed = true;
            }
        }
        if (!changed)
            break;
    }
    return pick;
}

const char *const k_free_prefix = "vexel~init~";

} // namespace

std::string prove_witness_blif(const PROVE_NETLIST &original, const PROVE_NETLIST &revised, int reset_cycles,
                               PROVE_WITNESS_COUNTS &counts)
{
    counts = PROVE_WITNESS_COUNTS();
    counts.reset_cycles = reset_cycles = std::max(0, reset_cycles);
    if (reset_cycles > 0)
        for (const PROVE_NETLIST::LATCH &l : original.latches)
            if (l.init != '2')
                return {};
    // The circuit's own nets carry the prefixes g~, r~, uN~ and vexel~; inputs are not renamed, so
    // an input whose name has such a prefix could meet one of them: no construction then.
    static const std::regex k_prefixed("^(g|r|u[0-9]+|vexel)~.*");
    for (const std::string &i : original.inputs)
        if (std::regex_match(i, k_prefixed))
            return {};
    // The revised registers, and the one on each data net (nets through buffers to their source).
    std::set<std::string> revised_registers;
    std::map<std::string, std::string> buffered;
    std::multimap<std::string, std::string> register_on;
    for (const std::string &l : revised.body) {
        const std::vector<std::string> w = prove_words_of(l);
        if (w.size() == 3 && w[0] == ".names")
            buffered[w[2]] = w[1]; // a cover line "1 1" follows (checked below)
    }
    for (size_t i = 0; i + 1 < revised.body.size(); ++i) {
        const std::vector<std::string> w = prove_words_of(revised.body[i]);
        if (w.size() == 3 && w[0] == ".names" &&
            (revised.body[i + 1] != "1 1" || (i + 2 < revised.body.size() && revised.body[i + 2][0] != '.')))
            buffered.erase(w[2]);
    }
    auto source = [&](std::string net) {
        for (size_t hops = 0; hops < buffered.size(); ++hops) {
            const auto b = buffered.find(net);
            if (b == buffered.end())
                break;
            net = b->second;
        }
        return net;
    };
    for (const PROVE_NETLIST::LATCH &l : revised.latches) {
        revised_registers.insert(l.q);
        register_on.emplace(source(l.d), l.q);
    }
    INPUT_CONES cones(revised);
    // The witness's candidates for each open register of the original, most likely first: the
    // revised register of its name; a revised register on its data net (a copy); the revised net
    // of its name or of its data net's name (logic after registers moved backward), when no input
    // of the same cycle reaches it; after reset cycles, the revised data net a cycle before (a
    // register moved forward across logic, or a copy); 0.
    std::vector<const PROVE_NETLIST::LATCH *> open;
    std::vector<std::vector<WITNESS_CANDIDATE>> candidates;
    std::map<std::string, size_t> open_index;
    for (const PROVE_NETLIST::LATCH &l : original.latches) {
        if (l.init != '2')
            continue;
        open_index[l.q] = open.size();
        open.push_back(&l);
        std::vector<WITNESS_CANDIDATE> &c = candidates.emplace_back();
        if (revised_registers.count(l.q))
            c.push_back({l.q, 0, &counts.same_register});
        for (auto [it, end] = register_on.equal_range(source(l.d)); it != end; ++it)
            c.push_back({it->second, 0, &counts.data_register});
        for (const std::string &n : {l.q, l.d, source(l.d)})
            if (!revised_registers.count(n) && cones.has(n) && !cones.reaches_input(n))
                c.push_back({n, 0, &counts.same_net});
        if (reset_cycles > 0 && cones.has(l.d))
            c.push_back({l.d, 1, &counts.data_net});
    }
    // A register of the original fed by another one (a shift): the other's candidates a cycle
    // before, as far back as the reset cycles reach.
    // A pass per reset cycle, so that a shift of several registers reaches its first one.
    std::set<std::pair<size_t, std::pair<std::string, int>>> have;
    for (size_t k = 0; k < open.size(); ++k)
        for (const WITNESS_CANDIDATE &c : candidates[k])
            have.insert({k, {c.net, c.cycles_before}});
    for (int pass = 0; pass < reset_cycles; ++pass)
        for (size_t k = 0; k < open.size(); ++k) {
            const auto from = open_index.find(open[k]->d);
            if (from == open_index.end() || from->second == k)
                continue;
            for (const WITNESS_CANDIDATE &c : std::vector<WITNESS_CANDIDATE>(candidates[from->second]))
                if (c.cycles_before < reset_cycles && have.insert({k, {c.net, c.cycles_before + 1}}).second)
                    candidates[k].push_back({c.net, c.cycles_before + 1, &counts.data_net});
        }
    for (std::vector<WITNESS_CANDIDATE> &c : candidates)
        c.push_back({"vexel~zero", 0, &counts.zero});
    const std::vector<size_t> pick = pick_candidates(original, revised, reset_cycles, open, candidates);
    std::map<std::string, std::string> witness, revised_load;
    for (size_t k = 0; k < open.size(); ++k) {
        const WITNESS_CANDIDATE &c = candidates[k][pick[k]];
        // A net c cycles before the first compared one: in the frame of that reset cycle.
        witness[open[k]->q] = c.net == "vexel~zero" ? c.net
                              : c.cycles_before == 0
                                  ? "r~" + c.net
                                  : "u" + std::to_string(reset_cycles + 1 - c.cycles_before) + "~" + c.net;
        ++*c.count;
    }
    // The revised design's state in the first compared cycle: its power-up state, free where
    // open, or the state its logic reaches in the reset cycles (the frames u1~ .. uN~, each with
    // inputs of its own) from that power-up state.
    std::vector<std::string> free_inputs;
    const std::string last_frame = "u" + std::to_string(reset_cycles) + "~";
    for (const PROVE_NETLIST::LATCH &l : revised.latches) {
        if (reset_cycles > 0)
            revised_load[l.q] = last_frame + l.d;
        else if (l.init == '2')
            revised_load[l.q] = k_free_prefix + l.q;
        if (l.init == '2')
            free_inputs.push_back(k_free_prefix + l.q);
    }
    std::ostringstream frames;
    for (int f = 1; f <= reset_cycles; ++f) {
        const std::string prefix = "u" + std::to_string(f) + "~";
        for (const std::string &i : revised.inputs)
            free_inputs.push_back(prefix + i);
        for (const PROVE_NETLIST::LATCH &l : revised.latches) {
            frames << ".names ";
            if (f > 1)
                frames << "u" << f - 1 << "~" << l.d << " " << prefix << l.q << "\n1 1\n";
            else if (l.init == '2')
                frames << k_free_prefix << l.q << " " << prefix << l.q << "\n1 1\n";
            else
                frames << prefix << l.q << "\n" << (l.init == '1' ? "1\n" : "");
        }
        write_logic(frames, revised.body, prefix);
    }
    std::ostringstream o;
    o << ".model vexel_power_up_witness\n.inputs";
    for (const std::string &i : original.inputs)
        o << " " << i;
    for (const std::string &i : free_inputs)
        o << " " << i;
    o << "\n.outputs";
    for (const std::string &out : original.outputs)
        o << " vexel~x~" << out;
    // at~0: only in the first cycle.
    o << "\n.names vexel~one\n1\n.names vexel~zero\n.latch vexel~one vexel~started 0\n"
      << ".names vexel~started vexel~at~0\n0 1\n";
    for (const std::string &i : original.inputs)
        o << ".names " << i << " g~" << i << "\n1 1\n.names " << i << " r~" << i << "\n1 1\n";
    o << frames.str();
    write_side(o, revised, "r~", revised_load);
    write_side(o, original, "g~", witness);
    for (const std::string &out : original.outputs)
        o << ".names g~" << out << " r~" << out << " vexel~x~" << out << "\n10 1\n01 1\n";
    o << ".end\n";
    return o.str();
}

bool prove_with_witness(const PROVE_NETLIST &original, const PROVE_NETLIST &revised, int reset_cycles,
                        const fs::path &work, const PROVE_ABC_RUN &run_abc, PROVE_WITNESS_ANSWER &answer,
                        PROVE_WITNESS_COUNTS &counts, std::string &error)
{
    answer = PROVE_WITNESS_ANSWER::NOT_PROVEN;
    // Signal correspondence first (the witness makes the registers of the two sides correspond
    // from the first compared cycle on), then ABC's sequential proof.
    const char *const forms[] = {"strash; zero; &get -n; &scorr; &put; dprove -r -b", "strash; dprove -r"};
    const std::string text = prove_witness_blif(original, revised, reset_cycles, counts);
    if (text.empty())
        return true;
    std::ofstream out(work / "witness.blif", std::ios::binary);
    out << text;
    if (!out.flush()) {
        error = "cannot write the proof's files in " + work.string();
        return false;
    }
    out.close();
    for (const char *form : forms) {
        std::string log;
        bool timed_out = false;
        if (!run_abc(std::string("read_blif witness.blif; ") + form, "ABC proves (open power-up witness)", log,
                     timed_out)) {
            error = "the prover needs ABC";
            return false;
        }
        if (timed_out) {
            answer = PROVE_WITNESS_ANSWER::TIME_LIMIT;
            return true;
        }
        // Proven: ABC's sequential proof, or, once the correspondence left no register, its
        // combinational check found no input that makes an output differ.
        if (log.find("Networks are equivalent") != std::string::npos ||
            (log.find("The network has no latches") != std::string::npos &&
             log.find("UNSATISFIABLE") != std::string::npos)) {
            answer = PROVE_WITNESS_ANSWER::PROVEN;
            return true;
        }
    }
    return true;
}
