// The witness proof for open power-up values (prove_power_up.h).
#include "host/flow/prove/prove_power_up.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> words_of(const std::string &line)
{
    std::vector<std::string> w;
    std::istringstream in(line);
    for (std::string s; in >> s;)
        w.push_back(s);
    return w;
}

// One side's LUTs with their nets renamed with prefix.
void write_logic(std::ostream &o, const std::vector<std::string> &body, const std::string &prefix)
{
    for (const std::string &l : body) {
        const std::vector<std::string> w = words_of(l);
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
            const std::vector<std::string> w = words_of(l);
            if (w.size() >= 2 && w[0] == ".names")
                m_fanin[w.back()] = std::vector<std::string>(w.begin() + 1, w.end() - 1);
        }
    }
    bool has(const std::string &net) const { return m_fanin.count(net) || m_reaches.count(net); }
    // Iterative, so that a deep chain of logic does not exhaust the stack.
    bool reaches_input(const std::string &net)
    {
        std::vector<std::pair<std::string, size_t>> stack{{net, 0}};
        while (!stack.empty()) {
            auto &[n, next] = stack.back();
            if (m_reaches.count(n)) {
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
                const std::string &in = f->second[next++];
                const auto r = m_reaches.find(in);
                if (r == m_reaches.end()) {
                    stack.emplace_back(in, 0);
                } else if (r->second) {
                    m_reaches[n] = true;
                    stack.pop_back();
                }
                continue;
            }
            m_reaches[n] = false;
            stack.pop_back();
        }
        return m_reaches[net];
    }

  private:
    std::map<std::string, std::vector<std::string>> m_fanin;
    std::map<std::string, bool> m_reaches;
};

const char *const k_init_prefix = "vexel~init~";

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
    std::set<std::string> revised_registers;
    for (const PROVE_NETLIST::LATCH &l : revised.latches)
        revised_registers.insert(l.q);
    INPUT_CONES cones(revised);
    const std::string last_frame = "u" + std::to_string(reset_cycles) + "~";
    // The witness: the original's open registers' values in the first compared cycle.
    std::map<std::string, std::string> witness, revised_load;
    for (const PROVE_NETLIST::LATCH &l : original.latches) {
        if (l.init != '2')
            continue;
        if (revised_registers.count(l.q)) {
            witness[l.q] = "r~" + l.q;
            ++counts.same_register;
        } else if (cones.has(l.q) && !cones.reaches_input(l.q)) {
            witness[l.q] = "r~" + l.q;
            ++counts.same_net;
        } else if (reset_cycles > 0 && cones.has(l.d)) {
            witness[l.q] = last_frame + l.d;
            ++counts.data_net;
        } else {
            witness[l.q] = "vexel~zero";
            ++counts.zero;
        }
    }
    // The revised design's state in the first compared cycle: its power-up state, free where
    // open, or the state its logic reaches in the reset cycles (the frames u1~ .. uN~, each with
    // inputs of its own) from that power-up state.
    std::vector<std::string> free_inputs;
    for (const PROVE_NETLIST::LATCH &l : revised.latches) {
        if (reset_cycles > 0)
            revised_load[l.q] = last_frame + l.d;
        else if (l.init == '2')
            revised_load[l.q] = k_init_prefix + l.q;
        if (l.init == '2')
            free_inputs.push_back(k_init_prefix + l.q);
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
                frames << k_init_prefix << l.q << " " << prefix << l.q << "\n1 1\n";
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
    const char *const forms[] = {"zero; strash; &get -n; &scorr; &put; dprove -r -b", "strash; dprove -r"};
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
