// Two-clock designs made from the single-clock benchmarks for the retime tests: a copy whose every
// third register runs on a second clock, and two designs side by side, each on its own clock, with
// or without a two-register synchronizer between them. Every register of the copies powers up at
// the value given (0 or 1), so that ABC's proofs from reset read the design as the retimer does.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vexel_test {

// The logical lines of a BLIF file (continued lines joined), each split into its words; comments
// and empty lines left out.
inline std::vector<std::vector<std::string>> blif_statements(const std::filesystem::path &blif)
{
    std::vector<std::vector<std::string>> out;
    std::ifstream in(blif);
    std::string line, logical;
    while (std::getline(in, line)) {
        if (const size_t hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.pop_back();
        if (!line.empty() && line.back() == '\\') {
            logical += line.substr(0, line.size() - 1) + " ";
            continue;
        }
        logical += line;
        std::istringstream words(logical);
        std::vector<std::string> w;
        for (std::string s; words >> s;)
            w.push_back(s);
        if (!w.empty())
            out.push_back(std::move(w));
        logical.clear();
    }
    return out;
}

// The `.latch` statement of a BLIF whose output is q, its words; empty without one.
inline std::vector<std::string> blif_latch(const std::filesystem::path &blif, const std::string &q)
{
    for (std::vector<std::string> &s : blif_statements(blif))
        if (s[0] == ".latch" && s.size() > 2 && s[2] == q)
            return std::move(s);
    return {};
}

// The clock of a BLIF's registers (the control of its first `.latch`), empty without one.
inline std::string blif_clock(const std::vector<std::vector<std::string>> &statements)
{
    for (const auto &s : statements)
        if (s[0] == ".latch" && s.size() >= 5)
            return s[4];
    return {};
}

inline void write_statement(std::ostream &out, const std::vector<std::string> &s)
{
    for (size_t i = 0; i < s.size(); ++i)
        out << (i ? " " : "") << s[i];
    out << "\n";
}

// A copy of the single-clock BLIF `src` as dir/`name` whose every third register (the third, the
// sixth, ...) runs on the new clock input "clk2", every register powering up at `init`. Its SDC
// beside it: the design's clock at 1.0 ns, clk2 at 1.5 ns, the I/O on the first clock, and with
// `asynchronous` the two clocks in asynchronous groups (else related: their transfers are timed).
inline std::filesystem::path copy_on_two_clocks(const std::filesystem::path &src, const std::filesystem::path &dir,
                                                const std::string &name, char init, bool asynchronous)
{
    auto statements = blif_statements(src);
    const std::string clock = blif_clock(statements);
    int n = 0;
    for (auto &s : statements) {
        if (s[0] == ".inputs")
            s.push_back("clk2");
        if (s[0] != ".latch" || s.size() < 5)
            continue;
        if (n++ % 3 == 2)
            s[4] = "clk2";
        s.resize(6);
        s[5] = std::string(1, init);
    }
    const std::filesystem::path dst = dir / name;
    {
        std::ofstream out(dst);
        for (const auto &s : statements)
            write_statement(out, s);
    }
    std::filesystem::path sdc = dst;
    sdc.replace_extension(".sdc");
    std::ofstream out(sdc);
    out << "create_clock -name " << clock << " -period 1.000 [get_ports {" << clock << "}]\n"
        << "create_clock -name clk2 -period 1.500 [get_ports {clk2}]\n";
    if (asynchronous)
        out << "set_clock_groups -asynchronous -group {" << clock << "} -group {clk2}\n";
    out << "set_input_delay -clock " << clock << " 0 [all_inputs]\n"
        << "set_output_delay -clock " << clock << " 0 [all_outputs]\n";
    return dst;
}

// The single-clock BLIFs `a` and `b` side by side as dir/`name`: every name of a prefixed "a_" and
// runs on clock "clka", every name of b prefixed "b_" on "clkb", every register powering up at
// `init`. With `synchronizer`, the first register of a also feeds two registers on clkb back to back
// ("sync1", then "sync2", an output of the design). The SDC beside it: both clocks at 1.0 ns, in
// asynchronous groups unless `related`, each part's I/O on its own clock. Returns the copy's path.
inline std::filesystem::path side_by_side(const std::filesystem::path &a, const std::filesystem::path &b,
                                          const std::filesystem::path &dir, const std::string &name, char init,
                                          bool synchronizer, bool related = false)
{
    std::vector<std::string> inputs = {"clka", "clkb"}, outputs;
    std::vector<std::vector<std::string>> body;
    std::string first_register;
    std::vector<std::string> io[2][2]; // per part: inputs, outputs
    const std::filesystem::path parts[2] = {a, b};
    for (int p = 0; p < 2; ++p) {
        const std::string prefix = p ? "b_" : "a_", clock = p ? "clkb" : "clka";
        const auto statements = blif_statements(parts[p]);
        const std::string old_clock = blif_clock(statements);
        for (const auto &s : statements) {
            if (s[0] == ".inputs" || s[0] == ".outputs") {
                for (size_t i = 1; i < s.size(); ++i)
                    if (s[i] != old_clock)
                        io[p][s[0] == ".inputs" ? 0 : 1].push_back(prefix + s[i]);
            } else if (s[0] == ".latch" && s.size() >= 5) {
                body.push_back({".latch", prefix + s[1], prefix + s[2], s[3], clock, std::string(1, init)});
                if (first_register.empty())
                    first_register = prefix + s[2];
            } else if (s[0] == ".names") {
                std::vector<std::string> t = {".names"};
                for (size_t i = 1; i < s.size(); ++i)
                    t.push_back(prefix + s[i]);
                body.push_back(t);
            } else if (s[0] != ".model" && s[0] != ".end") {
                body.push_back(s);
            }
        }
    }
    if (synchronizer) {
        body.push_back({".latch", first_register, "sync1", "re", "clkb", std::string(1, init)});
        body.push_back({".latch", "sync1", "sync2", "re", "clkb", std::string(1, init)});
        io[1][1].push_back("sync2");
    }
    const std::filesystem::path dst = dir / name;
    {
        std::ofstream out(dst);
        out << ".model " << dst.stem().string() << "\n";
        std::vector<std::string> ins = {".inputs", "clka", "clkb"}, outs = {".outputs"};
        for (int p = 0; p < 2; ++p) {
            ins.insert(ins.end(), io[p][0].begin(), io[p][0].end());
            outs.insert(outs.end(), io[p][1].begin(), io[p][1].end());
        }
        write_statement(out, ins);
        write_statement(out, outs);
        for (const auto &s : body)
            write_statement(out, s);
        out << ".end\n";
    }
    std::filesystem::path sdc = dst;
    sdc.replace_extension(".sdc");
    std::ofstream out(sdc);
    out << "create_clock -name clka -period 1.000 [get_ports {clka}]\n"
        << "create_clock -name clkb -period 1.000 [get_ports {clkb}]\n";
    if (!related)
        out << "set_clock_groups -asynchronous -group {clka} -group {clkb}\n";
    for (int p = 0; p < 2; ++p) {
        const char *clock = p ? "clkb" : "clka";
        for (int d = 0; d < 2; ++d)
            for (const std::string &port : io[p][d])
                out << (d ? "set_output_delay" : "set_input_delay") << " -clock " << clock << " 0 [get_ports {"
                    << port << "}]\n";
    }
    return dst;
}

} // namespace vexel_test
