// Test-only helpers for the classic minimum-period retiming check: a minimal BLIF reader (.model,
// .inputs, .outputs, .names, .latch, .end, line continuations) that yields the LUT graph of a
// design with the latch count of every connection, the W and D matrices under unit delay (every
// LUT one unit, the I/O node zero), and the constraint graph of a period: one register-floor
// constraint per connection and one setup constraint per pair whose delay exceeds the target.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <queue>
#include <sstream>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "graphs/rtm_constraint_graph.h"
#include "tests/support/unit_delay_optimum.h"

namespace ls_test {

// Node 0: the I/O node (inputs, outputs and constants; delay 0). Nodes 1..: one per LUT.
struct LUT_GRAPH
{
    struct CONNECTION
    {
        uint32_t src, dst;
        int regs;
    };
    uint32_t num_nodes = 1;
    std::vector<CONNECTION> connections;
    std::string error;
};

inline std::vector<std::vector<std::string>> blif_statements(std::istream &in)
{
    std::vector<std::vector<std::string>> out;
    std::string line, pending;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        if (!line.empty() && line.back() == '\\') {
            line.pop_back();
            pending += line + " ";
            continue;
        }
        line = pending + line;
        pending.clear();
        std::istringstream words(line);
        std::vector<std::string> tokens;
        for (std::string w; words >> w;)
            tokens.push_back(w);
        if (!tokens.empty())
            out.push_back(std::move(tokens));
    }
    return out;
}

inline LUT_GRAPH read_blif_lut_graph(const std::string &path)
{
    LUT_GRAPH g;
    std::ifstream file(path);
    if (!file) {
        g.error = "cannot open " + path;
        return g;
    }
    enum KIND { PI, LUT, CONST, LATCH };
    struct DRIVER
    {
        KIND kind;
        uint32_t node;     // LUT node
        std::string input; // latch D
    };
    std::unordered_map<std::string, DRIVER> drivers;
    std::vector<std::pair<uint32_t, std::vector<std::string>>> lut_inputs;
    std::vector<std::string> outputs;
    for (const auto &st : blif_statements(file)) {
        const std::string &k = st[0];
        if (k == ".model" || k == ".end")
            continue;
        if (k == ".inputs") {
            for (size_t i = 1; i < st.size(); ++i)
                drivers[st[i]] = {PI, 0, {}};
        } else if (k == ".outputs") {
            outputs.insert(outputs.end(), st.begin() + 1, st.end());
        } else if (k == ".names") {
            if (st.size() == 2) {
                drivers[st[1]] = {CONST, 0, {}};
            } else {
                const uint32_t node = g.num_nodes++;
                drivers[st.back()] = {LUT, node, {}};
                lut_inputs.emplace_back(node, std::vector<std::string>(st.begin() + 1, st.end() - 1));
            }
        } else if (k == ".latch") {
            if (st.size() < 3) {
                g.error = "bad .latch";
                return g;
            }
            drivers[st[2]] = {LATCH, 0, st[1]};
        } else if (k[0] == '.') {
            g.error = "unsupported " + k;
            return g;
        }
        // Cover lines of .names are not needed for the graph.
    }
    // The source node and latch count behind a signal.
    std::function<bool(const std::string &, uint32_t &, int &, int)> resolve =
        [&](const std::string &sig, uint32_t &node, int &regs, int depth) {
            auto it = drivers.find(sig);
            if (it == drivers.end() || depth > 1000)
                return false;
            const DRIVER &d = it->second;
            switch (d.kind) {
            case PI:
            case CONST:
                node = 0;
                return true;
            case LUT:
                node = d.node;
                return true;
            case LATCH:
                ++regs;
                return resolve(d.input, node, regs, depth + 1);
            }
            return false;
        };
    for (const auto &[node, inputs] : lut_inputs) {
        for (const std::string &in : inputs) {
            uint32_t src = 0;
            int regs = 0;
            if (!resolve(in, src, regs, 0)) {
                g.error = "undriven signal " + in;
                return g;
            }
            g.connections.push_back({src, node, regs});
        }
    }
    for (const std::string &out : outputs) {
        uint32_t src = 0;
        int regs = 0;
        if (!resolve(out, src, regs, 0)) {
            g.error = "undriven output " + out;
            return g;
        }
        g.connections.push_back({src, 0, regs});
    }
    return g;
}

// Unit delay: every LUT 1, the I/O node 0.
inline int unit_delay(uint32_t node) { return node == 0 ? 0 : 1; }

// A pair (u, v) with W(u, v) registers on its lightest paths and D(u, v) the largest delay among them.
struct WD_PAIR
{
    uint32_t u, v;
    int w, d;
};

// W and D from every node. Paths do not pass through the I/O node (it may only start or end a
// path). Nodes of the zero-latch subgraph are taken in topological order, so one Dijkstra per
// source keyed by (W, topological index) finalises each node's largest delay when it is popped.
// False when the LUTs form a combinational loop.
inline bool compute_wd(const LUT_GRAPH &g, std::vector<WD_PAIR> &pairs, int min_delay_exclusive)
{
    const uint32_t n = g.num_nodes;
    std::vector<std::vector<std::pair<uint32_t, int>>> out(n);
    std::vector<int> indeg(n, 0);
    for (const auto &c : g.connections) {
        out[c.src].push_back({c.dst, c.regs});
        if (c.regs == 0 && c.src != 0 && c.dst != 0)
            ++indeg[c.dst];
    }
    std::vector<int> topo(n, -1);
    std::vector<uint32_t> ready;
    for (uint32_t v = 1; v < n; ++v)
        if (indeg[v] == 0)
            ready.push_back(v);
    int next = 0;
    while (!ready.empty()) {
        const uint32_t v = ready.back();
        ready.pop_back();
        topo[v] = next++;
        for (auto [y, w] : out[v])
            if (w == 0 && y != 0 && --indeg[y] == 0)
                ready.push_back(y);
    }
    if (next != static_cast<int>(n) - 1)
        return false;
    topo[0] = -1;

    constexpr int UNSET = INT32_MAX;
    std::vector<int> W(n), L(n);
    std::vector<char> done(n);
    using KEY = std::tuple<int, int, uint32_t>;
    for (uint32_t u = 0; u < n; ++u) {
        std::fill(W.begin(), W.end(), UNSET);
        std::fill(L.begin(), L.end(), 0);
        std::fill(done.begin(), done.end(), 0);
        std::priority_queue<KEY, std::vector<KEY>, std::greater<KEY>> q;
        W[u] = 0;
        L[u] = unit_delay(u);
        q.push({0, topo[u], u});
        bool source_seen = false;
        while (!q.empty()) {
            auto [k, t, x] = q.top();
            q.pop();
            if (done[x] || k != W[x])
                continue;
            if (x == 0 && source_seen)
                continue; // paths end at the I/O node
            source_seen = true;
            done[x] = 1;
            for (auto [y, w] : out[x]) {
                const int ky = k + w;
                const int ly = L[x] + unit_delay(y);
                if (y == u && y != 0)
                    continue; // the trivial path is the lightest one to u itself
                if (ky < W[y]) {
                    W[y] = ky;
                    L[y] = ly;
                    if (y != 0)
                        q.push({ky, topo[y], y});
                } else if (ky == W[y] && ly > L[y]) {
                    L[y] = ly;
                }
            }
        }
        for (uint32_t v = 0; v < n; ++v) {
            if (v == u || W[v] == UNSET || L[v] <= min_delay_exclusive)
                continue;
            pairs.push_back({u, v, W[v], L[v]});
        }
    }
    return true;
}

// The constraint problem of a design: host node 0 of the dual graph, node 1 the pinned I/O node,
// LUT node i as dual-graph node i + 1; one register site per connection.
struct LS_PROBLEM
{
    std::unique_ptr<RTM_DUAL_GRAPH> dual_graph;
    std::unique_ptr<RTM_CONSTRAINT_GRAPH> cg;
    std::unique_ptr<RTM_DOMAIN_MGR> domain_mgr;
    size_t num_setup = 0;
};

inline LS_PROBLEM build_ls_problem(const LUT_GRAPH &g, const std::vector<WD_PAIR> &pairs)
{
    LS_PROBLEM p;
    const uint32_t n = g.num_nodes + 1;
    p.dual_graph = std::make_unique<RTM_DUAL_GRAPH>(static_cast<uint32_t>(g.connections.size()));
    std::vector<std::vector<RDG_EDGE_ID>> in(n), out(n);
    for (uint32_t i = 0; i < g.connections.size(); ++i) {
        const auto &c = g.connections[i];
        const RDG_EDGE_ID e = p.dual_graph->add_edge(i, c.regs, 127, 0);
        out[c.src + 1].push_back(e);
        in[c.dst + 1].push_back(e);
    }
    for (uint32_t v = 0; v < n; ++v)
        p.dual_graph->add_node(in[v], out[v]);
    p.dual_graph->finalize_edges();
    p.cg = std::make_unique<RTM_CONSTRAINT_GRAPH>(*p.dual_graph);

    // One clock transfer, one super clock transfer over every node.
    p.domain_mgr = std::make_unique<RTM_DOMAIN_MGR>();
    bool found = false;
    p.domain_mgr->get_or_add_clock_transfer(0, 0, found);
    struct UF
    {
        uint32_t find(uint32_t) const { return 0; }
    } uf;
    assign_super_ct_ids(*p.domain_mgr, uf, 1);
    ZTL_BOOL_VECTOR bits;
    bits.resize(1, true);
    for (uint32_t v = 1; v < n; ++v)
        p.cg->add_relevant_cts(v, bits);
    p.cg->assign_rdg_nodes_to_super_cts(*p.domain_mgr);

    // Register floors: count + r(u) - r(v) >= 0.
    for (const RDG_EDGE &e : p.dual_graph->get_edges())
        p.cg->add_non_timing_edge(static_cast<uint32_t>(e.get_src_node_id()), static_cast<uint32_t>(e.get_dst_node_id()),
                                  e.get_reg_count() - e.get_reg_min(), RBF_EDGE::BASIC, e.get_id(), -1);
    // The I/O node stays with the host node.
    p.cg->add_non_timing_edge(1, 0, 0, RBF_EDGE::DONT_TOUCH, -1, -1);
    p.cg->add_non_timing_edge(0, 1, 0, RBF_EDGE::DONT_TOUCH, -1, -1);
    // Paths of delay D over W registers: at a target slack of -c they bind when D > c, that is when
    // their slack -D is below the target: r(v) - r(u) <= W - 1.
    for (const WD_PAIR &q : pairs) {
        p.cg->insert_edge_record(
            RBF_EDGE::make_setup(q.u + 1, q.v + 1, q.w - 1, RTM_SLACK(-q.d, 1), -1, -1, 0, RBF_EDGE::SETUP));
        ++p.num_setup;
    }
    return p;
}

} // namespace ls_test
