// Shared pieces of the dump tests: small hand-built dual graphs, a debug log captured in a
// scratch folder, and a structural check of Graphviz text (with a real parse when `dot` exists).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "host/support/cfg/cfg.h"
#include "config/rtm_cfg.h"
#include "core/rtm_dbg.h"
#include "graphs/rtm_dual_graph.h"
#include "tests/support/debug_log.h"
#include "tests/support/test_support.h"

namespace dump_test {

// An edge u -> v of a hand-built dual graph with its count, minimum and capacity.
struct EDGE_SPEC
{
    uint32_t src, dst;
    int count = 1, min = 0, cap = 1;
};

// n nodes (node 0 the host, no edges) and the given edges (slot id = edge index), in- and
// out-ranges in the edge order.
inline std::unique_ptr<RTM_DUAL_GRAPH> make_graph(uint32_t n, const std::vector<EDGE_SPEC> &edges)
{
    auto g = std::make_unique<RTM_DUAL_GRAPH>(static_cast<uint32_t>(edges.size()) + 1);
    std::vector<std::vector<RDG_EDGE_ID>> in(n), out(n);
    for (size_t i = 0; i < edges.size(); ++i) {
        const RDG_EDGE_ID e = g->add_edge(static_cast<uint32_t>(i), edges[i].count, edges[i].cap, edges[i].min);
        out[edges[i].src].push_back(e);
        in[edges[i].dst].push_back(e);
    }
    for (uint32_t v = 0; v < n; ++v)
        g->add_node(in[v], out[v]);
    g->finalize_edges();
    return g;
}

// Runs the test in a fresh scratch folder with the debug log "rtm_debug.log" open there (all of
// which is put back when the case ends).
struct SCRATCH
{
    std::filesystem::path dir;
    SCRATCH()
    {
        vexel_test::open_debug_log();
        dir = std::filesystem::current_path();
    }
    std::string log() const
    {
        rtm_dbg_flush();
        return vexel_test::read_file(dir / RTM_DBG_LOG_RETIME);
    }
    std::string file(const std::string &name) const { return vexel_test::read_file(dir / name); }
    bool exists(const std::string &name) const { return std::filesystem::exists(dir / name); }
};

inline std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream is(text);
    for (std::string line; std::getline(is, line);)
        out.push_back(line);
    return out;
}

// Graphviz text: "digraph drc {" first, "}" last, balanced quotes and brackets on every line;
// parsed by `dot` when it is installed.
inline void expect_valid_dot(const std::filesystem::path &path)
{
    const std::string text = vexel_test::read_file(path);
    const auto lines = lines_of(text);
    ASSERT_GE(lines.size(), 2u) << path;
    EXPECT_EQ(lines.front(), "digraph drc {");
    EXPECT_EQ(lines.back(), "}");
    for (const std::string &l : lines) {
        size_t quotes = 0;
        int brackets = 0;
        for (size_t i = 0; i < l.size(); ++i) {
            if (l[i] == '\\') {
                ++i;
                continue;
            }
            quotes += l[i] == '"';
            if ((quotes % 2) == 0)
                brackets += l[i] == '[' ? 1 : l[i] == ']' ? -1 : 0;
        }
        EXPECT_EQ(quotes % 2, 0u) << l;
        EXPECT_EQ(brackets, 0) << l;
    }
    if (std::system("command -v dot >/dev/null 2>&1") == 0) {
        const std::string cmd = "dot -Tplain '" + path.string() + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << "dot rejected " << path;
    }
}

} // namespace dump_test
