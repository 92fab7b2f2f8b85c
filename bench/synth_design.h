// Large synthetic designs for the scaling benchmarks (bench_scale): BLIF text of a chosen kind and
// size, with an SDC file of its clocks. The same kind, size and seed always give the same file.
//
// Kinds (n: the number of nets wanted; the design has about n nets):
//   pipeline   lanes x stages; each stage two levels of 4-6 input LUTs reading neighbouring lanes
//              of the previous stage, then a register per lane; one clock.
//   loops      register loops: rings of (register -> LUT) positions, each LUT also reading the
//              neighbouring ring, so every register lies on a cycle; one clock.
//   chains     cross-coupled chains: pairs of LUT chains, each link reading both chains' previous
//              links, a register on both chains every fourth link; one clock.
//   multiclock the pipeline with its lanes split over four clocks of different periods; lanes at a
//              domain border read the neighbouring domain (clock-crossing paths).
// Lanes and rings stay local (they read only near neighbours), as synthesised logic mostly does, so
// a placer can keep the wires short.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace synth {

inline const std::vector<std::string> &kinds()
{
    static const std::vector<std::string> k = {"pipeline", "loops", "chains", "multiclock"};
    return k;
}

class WRITER
{
public:
    explicit WRITER(std::ostream &o, uint64_t seed) : m_o(o), m_rng(seed) {}

    uint64_t next()
    {
        uint64_t z = (m_rng += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }

    // A LUT of the given inputs: an and-or of input pairs (a single input: an inverter, two: xor).
    void lut(const std::vector<std::string> &ins, const std::string &out)
    {
        m_o << ".names";
        for (const auto &i : ins)
            m_o << ' ' << i;
        m_o << ' ' << out << '\n';
        const size_t k = ins.size();
        if (k == 1) {
            m_o << "0 1\n";
        } else if (k == 2) {
            m_o << "10 1\n01 1\n";
        } else {
            for (size_t p = 0; p < k; p += 2) {
                std::string row(k, '-');
                row[p] = '1';
                if (p + 1 < k)
                    row[p + 1] = (p / 2) % 2 ? '0' : '1';
                m_o << row << " 1\n";
            }
        }
        ++m_nets;
    }
    void latch(const std::string &d, const std::string &q, const std::string &clk)
    {
        m_o << ".latch " << d << ' ' << q << " re " << clk << " 0\n";
        ++m_nets;
    }
    std::ostream &out() { return m_o; }
    long long nets() const { return m_nets; }
    void add_nets(long long n) { m_nets += n; }

private:
    std::ostream &m_o;
    uint64_t m_rng;
    long long m_nets = 0;
};

inline std::string sig(const char *p, long long a, long long b)
{
    return std::string(p) + std::to_string(a) + "_" + std::to_string(b);
}

// Lanes x stages of the pipeline kinds; clock of a lane from its domain.
inline void write_pipeline(WRITER &w, long long n, int clocks)
{
    const int levels = 2;
    const long long lanes = std::clamp<long long>(std::llround(std::sqrt(static_cast<double>(n) / (levels + 1))), 4, 4000);
    const long long stages = std::max<long long>(2, n / (lanes * (levels + 1)));
    auto domain = [&](long long lane) { return static_cast<int>(lane * clocks / lanes); };
    auto &o = w.out();
    o << ".model " << (clocks > 1 ? "multiclock" : "pipeline") << "\n.inputs";
    for (int c = 0; c < clocks; ++c)
        o << " clk" << c;
    for (long long i = 0; i < lanes; ++i)
        o << " in" << i;
    o << "\n.outputs";
    for (long long i = 0; i < lanes; ++i)
        o << " out" << i;
    o << '\n';
    w.add_nets(clocks + lanes);
    auto prev = [&](long long s, long long lane) {
        return s == 0 ? "in" + std::to_string(lane) : sig("r", s - 1, lane);
    };
    for (long long s = 0; s < stages; ++s) {
        for (long long i = 0; i < lanes; ++i) {
            // Level 1: the lane and its neighbours; level 2: level 1 of the lane and its neighbours.
            int k = 4 + w.below(3);
            std::vector<std::string> ins;
            for (int d = 0; static_cast<int>(ins.size()) < k && d < 2 * k; ++d) {
                long long off = (d % 2 ? -1 : 1) * ((d + 1) / 2);
                long long l = i + off;
                if (l < 0 || l >= lanes)
                    continue;
                // Lanes read their own domain, except at a domain border (every other stage).
                if (domain(l) != domain(i) && s % 2)
                    continue;
                ins.push_back(prev(s, l));
            }
            w.lut(ins, sig("a", s, i));
        }
        for (long long i = 0; i < lanes; ++i) {
            std::vector<std::string> ins = {sig("a", s, i)};
            if (i > 0)
                ins.push_back(sig("a", s, i - 1));
            if (i + 1 < lanes)
                ins.push_back(sig("a", s, i + 1));
            ins.push_back(prev(s, i));
            w.lut(ins, sig("b", s, i));
            w.latch(sig("b", s, i), sig("r", s, i), "clk" + std::to_string(domain(i)));
        }
    }
    for (long long i = 0; i < lanes; ++i)
        w.lut({sig("r", stages - 1, i)}, "out" + std::to_string(i));
    o << ".end\n";
}

inline void write_loops(WRITER &w, long long n)
{
    const long long rings = std::clamp<long long>(std::llround(std::sqrt(static_cast<double>(n) / 2)), 2, 4000);
    const long long len = std::max<long long>(3, n / (2 * rings));
    auto &o = w.out();
    o << ".model loops\n.inputs clk0";
    for (long long r = 0; r < rings; ++r)
        o << " in" << r;
    o << "\n.outputs";
    for (long long r = 0; r < rings; ++r)
        o << " out" << r;
    o << '\n';
    w.add_nets(1 + rings);
    for (long long r = 0; r < rings; ++r)
        for (long long p = 0; p < len; ++p) {
            // LUT p reads register p-1 of its ring (the last one for p = 0), register p-2, and
            // register p of the neighbouring rings; the first position also reads the ring's input.
            std::vector<std::string> ins = {sig("q", r, (p + len - 1) % len), sig("q", r, (p + len - 2) % len)};
            if (r > 0)
                ins.push_back(sig("q", r - 1, p));
            if (r + 1 < rings)
                ins.push_back(sig("q", r + 1, p));
            if (p == 0)
                ins.push_back("in" + std::to_string(r));
            w.lut(ins, sig("l", r, p));
            w.latch(sig("l", r, p), sig("q", r, p), "clk0");
        }
    for (long long r = 0; r < rings; ++r)
        w.lut({sig("q", r, len - 1)}, "out" + std::to_string(r));
    o << ".end\n";
}

inline void write_chains(WRITER &w, long long n)
{
    // Per link: two LUTs, and half a register on average (two every fourth link).
    const long long pairs = std::clamp<long long>(std::llround(std::sqrt(static_cast<double>(n) / 2.5) / 4), 1, 2000);
    const long long len = std::max<long long>(4, static_cast<long long>(static_cast<double>(n) / (2.5 * static_cast<double>(pairs))));
    auto &o = w.out();
    o << ".model chains\n.inputs clk0";
    for (long long p = 0; p < pairs; ++p)
        o << " ia" << p << " ib" << p;
    o << "\n.outputs";
    for (long long p = 0; p < pairs; ++p)
        o << " oa" << p << " ob" << p;
    o << '\n';
    w.add_nets(1 + 2 * pairs);
    for (long long p = 0; p < pairs; ++p) {
        std::string a = "ia" + std::to_string(p), b = "ib" + std::to_string(p);
        std::string a2 = a, b2 = b;
        for (long long k = 0; k < len; ++k) {
            std::string na = sig("ca", p, k), nb = sig("cb", p, k);
            w.lut({a, b, a2}, na);
            w.lut({b, a, b2}, nb);
            a2 = a;
            b2 = b;
            if (k % 4 == 3) {
                w.latch(na, sig("ra", p, k), "clk0");
                w.latch(nb, sig("rb", p, k), "clk0");
                na = sig("ra", p, k);
                nb = sig("rb", p, k);
            }
            a = na;
            b = nb;
        }
        w.lut({a}, "oa" + std::to_string(p));
        w.lut({b}, "ob" + std::to_string(p));
    }
    o << ".end\n";
}

// Writes the design; returns its number of nets. kind must be one of kinds().
inline long long write_design(std::ostream &blif, std::ostream &sdc, const std::string &kind, long long n,
                              uint64_t seed = 1)
{
    WRITER w(blif, seed * 7919 + static_cast<uint64_t>(n));
    int clocks = 1;
    if (kind == "pipeline")
        write_pipeline(w, n, 1);
    else if (kind == "multiclock")
        write_pipeline(w, n, clocks = 4);
    else if (kind == "loops")
        write_loops(w, n);
    else
        write_chains(w, n);
    for (int c = 0; c < clocks; ++c)
        sdc << "create_clock -name clk" << c << " -period " << (1.0 + 0.25 * c) << " [get_ports {clk" << c << "}]\n";
    return w.nets();
}

} // namespace synth
