// A unit-delay timing netlist straight from a BLIF file, for tests and benchmarks of the timing
// analysis without the design database: ports are pin nodes, every .latch a register clocked
// from its clock port, every .names a LUT node whose input edges cost 1000 ps; every other edge
// costs nothing. Header-only so that the benchmark programs can use it too.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/timing/tdb/tdb_manager.h"
#include "tests/support/unit_delay_optimum.h"

namespace sta_test {

constexpr int32_t UNIT_LUT_DELAY = 1000;

// Logical lines of a BLIF text (continuations joined, comments dropped).
inline std::vector<std::vector<std::string>> blif_lines(std::istream &in)
{
    std::vector<std::vector<std::string>> out;
    std::string line, acc;
    while (std::getline(in, line)) {
        auto hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        if (!line.empty() && line.back() == '\\') {
            acc += line.substr(0, line.size() - 1) + " ";
            continue;
        }
        acc += line;
        std::istringstream ss(acc);
        std::vector<std::string> toks;
        std::string t;
        while (ss >> t)
            toks.push_back(t);
        if (!toks.empty())
            out.push_back(toks);
        acc.clear();
    }
    return out;
}

// Builds the netlist into the process's timing-netlist manager (one corner, the default slow
// model). False with error when the file cannot be read or names an undriven signal.
inline bool build_unit_delay_tdb(const std::string &path, std::string &error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    auto lines = blif_lines(in);
    TDB_NETLIST *nl = TDB_MANAGER::get()->create_tdb_netlist();
    TDB_CORNER *c = nl->get_corner_manager().load_timing_model(TDB_TIMING_MODEL::create_default_timing_model(0));
    std::map<std::string, TDB_NODE *> driver;
    struct SINK
    {
        std::string signal;
        TDB_NODE *node;
        uint32_t kind;
        int32_t delay;
    };
    std::vector<SINK> sinks;
    std::vector<std::string> outputs;
    for (auto &t : lines) {
        if (t[0] == ".inputs") {
            for (size_t i = 1; i < t.size(); ++i)
                driver[t[i]] = nl->create_node(t[i], TDB_NODE_FLAG_PIN, TDB_STA_TYPE_KEEPER);
        } else if (t[0] == ".outputs") {
            outputs.insert(outputs.end(), t.begin() + 1, t.end());
        } else if (t[0] == ".latch" && t.size() >= 3) {
            TDB_NODE *r = nl->create_node(t[2], TDB_NODE_FLAG_REGISTER, TDB_STA_TYPE_KEEPER);
            driver[t[2]] = r;
            sinks.push_back({t[1], r, TDB_EDGE_FANIN_TYPE_SYNCH, 0});
            if (t.size() >= 5)
                sinks.push_back({t[4], r, TDB_EDGE_FANIN_TYPE_CLOCK, 0});
        } else if (t[0] == ".names" && t.size() >= 2) {
            TDB_NODE *lut = nl->create_node(t.back() + "~lut", 0, TDB_STA_TYPE_OUTPUT_TERM);
            driver[t.back()] = lut;
            for (size_t i = 1; i + 1 < t.size(); ++i)
                sinks.push_back({t[i], lut, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB, UNIT_LUT_DELAY});
        }
    }
    for (auto &o : outputs) {
        TDB_NODE *po = nl->create_node(o + "~out", TDB_NODE_FLAG_PIN, TDB_STA_TYPE_KEEPER);
        sinks.push_back({o, po, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB, 0});
    }
    for (auto &s : sinks) {
        auto it = driver.find(s.signal);
        if (it == driver.end()) {
            error = "undriven signal " + s.signal;
            return false;
        }
        TDB_EDGE *e = nl->create_edge_internal(it->second, s.node, s.kind);
        e->set_4_delays(s.delay, s.delay, s.delay, s.delay, c);
    }
    return true;
}

// The designs of unit_delay_optimum.tsv with their depth in LUT levels.
inline std::vector<std::pair<std::string, int>> unit_delay_depths(const std::filesystem::path &benchmarks)
{
    std::vector<std::pair<std::string, int>> out;
    for (const vexel_test::UNIT_DELAY_OPTIMUM &o : vexel_test::read_unit_delay_optimum(benchmarks))
        out.emplace_back(o.design, o.levels);
    return out;
}

} // namespace sta_test
