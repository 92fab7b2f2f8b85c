// Two netlists side by side in the simulator (netlist_sim.h) under the same random inputs: the
// cycles at which their outputs differ, from a chosen power-up state of each. The oracle of the
// prover's mutation test.
#pragma once

#include <array>
#include <cctype>
#include <limits>
#include <memory>

#include "tests/tools/prove_mutants/netlist_sim.h"

namespace provemut {

// A small generator of our own, so that a seed gives the same run everywhere.
class RANDOM
{
public:
    explicit RANDOM(uint64_t seed) : m_s(seed) {}
    uint64_t next()
    {
        uint64_t z = (m_s += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    size_t below(size_t n) { return n ? static_cast<size_t>(next() % n) : 0; }

private:
    uint64_t m_s;
};

// How each side powers up. Known power-up values (0 and 1) hold always; the open ones (and the
// memories' words) are 0 on both sides (ZERO); 0, but a revised register takes the original's
// known value of a register of the same name (PAIRED: open values free, registers of one name
// alike); or, on the original side, random in every lane but the first (ORIGINAL_RANDOM: with
// the same inputs in every lane, a difference in every lane holds from every start tried).
enum class START
{
    ZERO,
    PAIRED,
    ORIGINAL_RANDOM,
};

struct COMPARE_OPTIONS
{
    int cycles = 64;      // clock cycles of every lane
    uint64_t seed = 1;
    START start = START::ZERO;
    bool same_inputs_in_every_lane = false;
};

struct COMPARE_RESULT
{
    int first_diff_cycle = -1, last_diff_cycle = -1; // over all lanes; -1: none
    std::string output;                              // an output that differs at last_diff_cycle
    std::array<int, LANES> lane_last_diff;           // per lane; -1: none
    bool several_clocks = false;
    COMPARE_RESULT() { lane_last_diff.fill(-1); }

    // Whether every lane's outputs differ at a cycle >= from.
    bool every_lane_differs_from(int from) const
    {
        for (int c : lane_last_diff)
            if (c < from)
                return false;
        return true;
    }
};

inline COMPARE_RESULT compare(const NETLIST &original, const NETLIST &revised, const COMPARE_OPTIONS &opts)
{
    {
        std::set<std::string> a(original.input_names.begin(), original.input_names.end()),
            b(revised.input_names.begin(), revised.input_names.end());
        if (a != b)
            throw SIM_ERROR("the designs have different inputs");
        std::set<std::string> oa(original.output_names.begin(), original.output_names.end()),
            ob(revised.output_names.begin(), revised.output_names.end());
        if (oa != ob)
            throw SIM_ERROR("the designs have different outputs");
    }
    RANDOM rnd(opts.seed);
    SIMULATOR sa(original), sb(revised);
    std::vector<WORD> ia(original.regs.size()), ib(revised.regs.size());
    std::unordered_map<std::string, int> known;
    for (size_t i = 0; i < original.regs.size(); ++i) {
        const REG &r = original.regs[i];
        if (r.init == 0 || r.init == 1) {
            ia[i] = r.init ? ~WORD(0) : 0;
            known[r.name] = r.init;
        } else {
            ia[i] = opts.start == START::ORIGINAL_RANDOM ? rnd.next() & ~WORD(1) : 0;
        }
    }
    for (size_t i = 0; i < revised.regs.size(); ++i) {
        const REG &r = revised.regs[i];
        if (r.init == 0 || r.init == 1)
            ib[i] = r.init ? ~WORD(0) : 0;
        else if (opts.start == START::PAIRED && known.count(r.name))
            ib[i] = known[r.name] ? ~WORD(0) : 0;
        else
            ib[i] = 0;
    }
    sa.power_up(ia);
    sb.power_up(ib);
    if (opts.start == START::ORIGINAL_RANDOM) {
        for (size_t m = 0; m < original.mems.size(); ++m) {
            std::vector<uint64_t> &words = sa.memory(static_cast<int>(m));
            const uint64_t mask = original.mems[m].width >= 64 ? ~0ull : (1ull << original.mems[m].width) - 1;
            for (size_t w = static_cast<size_t>(original.mems[m].words); w < words.size(); ++w)
                words[w] = rnd.next() & mask; // lane 0's words stay 0
        }
        sa.settle();
    }

    // The inputs: clock inputs (those that reach a clock through logic) step the clocks; the
    // others take random values, in each lane either even or mostly one value (so that resets
    // and enables are also mostly off or mostly on somewhere).
    std::set<std::string> clocks = clock_inputs(original);
    for (const std::string &c : clock_inputs(revised))
        clocks.insert(c);
    struct INPUT
    {
        int a, b;
        WORD even, low, high;
    };
    std::vector<INPUT> data, clock;
    std::unordered_map<std::string, int> in_b;
    for (size_t i = 0; i < revised.inputs.size(); ++i)
        in_b[revised.input_names[i]] = revised.inputs[i];
    for (size_t i = 0; i < original.inputs.size(); ++i) {
        INPUT in{original.inputs[i], in_b.at(original.input_names[i]), 0, 0, 0};
        for (int lane = 0; lane < LANES; ++lane) {
            const size_t mode = rnd.below(4);
            (mode < 2 ? in.even : mode == 2 ? in.low : in.high) |= WORD(1) << lane;
        }
        (clocks.count(original.input_names[i]) ? clock : data).push_back(in);
    }
    std::vector<std::pair<int, int>> outputs;
    std::unordered_map<std::string, int> out_b;
    for (size_t i = 0; i < revised.outputs.size(); ++i)
        out_b[revised.output_names[i]] = revised.outputs[i];
    for (size_t i = 0; i < original.outputs.size(); ++i)
        outputs.push_back({original.outputs[i], out_b.at(original.output_names[i])});

    COMPARE_RESULT res;
    res.several_clocks = clock.size() > 1;
    std::array<int, LANES> cycle{};
    std::vector<std::array<int, LANES>> rises(clock.size());
    for (auto &r : rises)
        r.fill(0);
    auto spread = [&](WORD w) { return opts.same_inputs_in_every_lane ? ((w & 1) ? ~WORD(0) : 0) : w; };
    auto look = [&]() {
        WORD diff = 0;
        int which = -1;
        for (size_t k = 0; k < outputs.size(); ++k) {
            const WORD d = sa.get(outputs[k].first) ^ sb.get(outputs[k].second);
            if (d && which < 0)
                which = static_cast<int>(k);
            diff |= d;
        }
        for (int lane = 0; lane < LANES; ++lane) {
            if (!((diff >> lane) & 1))
                continue;
            const int c = cycle[lane];
            res.lane_last_diff[lane] = std::max(res.lane_last_diff[lane], c);
            if (res.first_diff_cycle < 0 || c < res.first_diff_cycle)
                res.first_diff_cycle = c;
            if (c > res.last_diff_cycle) {
                res.last_diff_cycle = c;
                res.output = original.output_names[which];
            }
        }
    };
    const int max_steps = opts.cycles * (clock.size() > 1 ? 8 : 2) + 8;
    for (int step = 0; step < max_steps; ++step) {
        for (const INPUT &in : data) {
            const WORD l = rnd.next() & rnd.next() & rnd.next() & rnd.next();
            const WORD h = rnd.next() | rnd.next() | rnd.next() | rnd.next();
            const WORD v = spread((in.even & rnd.next()) | (in.low & l) | (in.high & h));
            sa.set(in.a, v);
            sb.set(in.b, v);
        }
        sa.settle();
        sb.settle();
        look();
        const std::vector<WORD> before_a = sa.values(), before_b = sb.values();
        for (size_t k = 0; k < clock.size(); ++k) {
            const WORD old = sa.get(clock[k].a);
            const WORD v = clock.size() == 1 ? ~old : old ^ spread(rnd.next());
            for (int lane = 0; lane < LANES; ++lane)
                rises[k][lane] += ((~old & v) >> lane) & 1;
            sa.set(clock[k].a, v);
            sb.set(clock[k].b, v);
        }
        sa.clock_edges(before_a);
        sb.clock_edges(before_b);
        int least = std::numeric_limits<int>::max();
        for (int lane = 0; lane < LANES; ++lane) {
            int c = clock.empty() ? step + 1 : std::numeric_limits<int>::max();
            for (size_t k = 0; k < clock.size(); ++k)
                c = std::min(c, rises[k][lane]);
            cycle[lane] = c;
            least = std::min(least, c);
        }
        look();
        if (least >= opts.cycles)
            break;
    }
    return res;
}

// Replays a counterexample's inputs (a file of lines "inputs: NAMES" and "CYCLE: VALUES", cycle 0
// the first after power-up) on both designs from power-up, open values 0, one clock: the outputs
// that differ in `cycle` (`output` first when it is one of them). Values of clock inputs in the
// file are not used: the clock steps.
inline std::vector<std::string> replay(const NETLIST &original, const NETLIST &revised, const std::string &file,
                                       const std::string &output, int cycle)
{
    std::ifstream in(file);
    std::vector<std::string> names;
    std::map<int, std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> w = split_words(line);
        if (w.empty() || w[0][0] == '#')
            continue;
        if (w[0] == "inputs:")
            names.assign(w.begin() + 1, w.end());
        else if (std::isdigit(static_cast<unsigned char>(w[0][0])) && w[0].back() == ':')
            rows[std::stoi(w[0])].assign(w.begin() + 1, w.end());
    }
    std::set<std::string> clocks = clock_inputs(original);
    for (const std::string &c : clock_inputs(revised))
        clocks.insert(c);
    if (clocks.size() != 1)
        throw SIM_ERROR("a replay takes one clock");
    const NETLIST *side[2] = {&original, &revised};
    std::vector<std::unique_ptr<SIMULATOR>> sims;
    std::vector<std::unordered_map<std::string, int>> ins(2), outs(2);
    for (int k = 0; k < 2; ++k) {
        sims.push_back(std::make_unique<SIMULATOR>(*side[k]));
        std::vector<WORD> init;
        for (const REG &r : side[k]->regs)
            init.push_back(r.init == 1 ? ~WORD(0) : 0);
        sims[k]->power_up(init);
        for (size_t i = 0; i < side[k]->inputs.size(); ++i)
            ins[k][side[k]->input_names[i]] = side[k]->inputs[i];
        for (size_t i = 0; i < side[k]->outputs.size(); ++i)
            outs[k][side[k]->output_names[i]] = side[k]->outputs[i];
    }
    if (!outs[0].count(output) || !outs[1].count(output))
        throw SIM_ERROR("no output " + output);
    const std::string clock = *clocks.begin();
    for (int c = 0; c <= cycle; ++c) {
        for (int half = 0; half < 2; ++half) {
            std::vector<std::vector<WORD>> before;
            for (int k = 0; k < 2; ++k) {
                const std::vector<std::string> &row = rows[c];
                for (size_t i = 0; i < names.size() && i < row.size(); ++i)
                    if (names[i] != clock && ins[k].count(names[i]))
                        sims[k]->set(ins[k][names[i]], row[i] == "1" ? ~WORD(0) : 0);
                sims[k]->settle();
                before.push_back(sims[k]->values());
            }
            if (c == cycle && half == 0) {
                std::vector<std::string> differ;
                auto differs = [&](const std::string &o) {
                    return ((sims[0]->get(outs[0][o]) ^ sims[1]->get(outs[1][o])) & 1) != 0;
                };
                if (differs(output))
                    differ.push_back(output);
                for (const std::string &o : original.output_names)
                    if (o != output && differs(o))
                        differ.push_back(o);
                return differ;
            }
            for (int k = 0; k < 2; ++k) {
                if (ins[k].count(clock))
                    sims[k]->set(ins[k][clock], half == 0 ? ~WORD(0) : 0);
                sims[k]->clock_edges(before[k]);
            }
        }
    }
    return {};
}

} // namespace provemut
