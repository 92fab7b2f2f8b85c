// Netlist summaries: counts, LUT depth and combinational cycles over the flattened design.
#include "host/cdb/cdb_netlist_stats.h"

#include <algorithm>
#include <unordered_map>

#include "host/cdb/cdb_atom_netlist.h"
#include "host/hdb/hdb_instance_name.h"

// The box and port tests come before the type switch, so such atoms get those texts whatever their
// type. The text is also the key of atoms_by_kind, so types that share a text are counted
// together: one MAC and one FP_MAC give "DSP" = 2.
std::string cdb_atom_kind_text(const CDB_ATOM_NODE *a)
{
    if (a->is_blackbox())
        return "black box";
    if (a->is_hier_port())
        return "port";
    switch (a->get_atom_type()) {
    case CDB_ATOM_TYPE::LCELL_COMB: return "LUT";
    case CDB_ATOM_TYPE::FF: return "register";
    case CDB_ATOM_TYPE::RAM: return "RAM";
    case CDB_ATOM_TYPE::LUTRAM: return "LUTRAM";
    case CDB_ATOM_TYPE::MAC:
    case CDB_ATOM_TYPE::FP_MAC: return "DSP";
    case CDB_ATOM_TYPE::IO_IN: return "input";
    case CDB_ATOM_TYPE::IO_OUT: return "output";
    case CDB_ATOM_TYPE::PLL:
    case CDB_ATOM_TYPE::PLL_ALT: return "PLL";
    case CDB_ATOM_TYPE::DDIO_IN:
    case CDB_ATOM_TYPE::DDIO_OUT: return "I/O register";
    case CDB_ATOM_TYPE::GENERIC: return "block";
    default: return "other";
    }
}

namespace {

// The LUT cells of the flattened design and, for each, the LUT cells that feed it.
struct LUT_GRAPH
{
    std::vector<const CDB_ATOM_NODE *> luts;
    std::unordered_map<const CDB_ATOM_NODE *, int> index;
    std::vector<std::vector<int>> fanin;
};

// Works in two passes, because a LUT can be fed by one that the traversal reaches later; the index
// must be complete before any source is looked up.
LUT_GRAPH build_lut_graph(const CDB_ATOM_NETLIST &top)
{
    LUT_GRAPH g;
    for (auto it = top.begin_node_list(CDB_TRAVERSE_HIER), e = top.end_node_list(); it != e; ++it)
        if ((*it)->is_lcell_comb()) {
            // Taken before the push, so the stored number equals the LUT's position in luts and in
            // fanin.
            g.index[*it] = static_cast<int>(g.luts.size());
            g.luts.push_back(*it);
        }
    g.fanin.resize(g.luts.size());
    for (size_t i = 0; i < g.luts.size(); ++i)
        for (const CDB_ATOM_ITERM *t : g.luts[i]->iterms()) {
            const CDB_ATOM_OTERM *src = t->get_source(CDB_TRAVERSE_HIER);
            if (!src)
                continue;
            // Sources that are not LUTs, such as registers, are left out. That cuts each path at a
            // register, so a loop in this graph runs through LUTs alone. A source that feeds two
            // inputs of one LUT is listed twice, which changes neither components nor levels.
            auto f = g.index.find(src->get_atom());
            if (f != g.index.end())
                g.fanin[i].push_back(f->second);
        }
    return g;
}

// Iterative Tarjan over the fanin graph; returns the components (as index lists).
std::vector<std::vector<int>> strongly_connected(const LUT_GRAPH &g)
{
    const int n = static_cast<int>(g.luts.size());
    // idx is the visit number (-1 means unvisited) and low the smallest visit number known to be
    // reachable. stack holds the visited LUTs not yet given to a component, and on mirrors its
    // contents for a quick membership test.
    std::vector<int> idx(n, -1), low(n, 0), stack;
    std::vector<char> on(n, 0);
    std::vector<std::vector<int>> out;
    int counter = 0;
    // Stands in for a recursive call: v is the LUT and next the fanin position to resume at. A
    // long LUT chain thus grows a vector and not the thread's stack.
    struct FRAME { int v; size_t next; };
    for (int s = 0; s < n; ++s) {
        if (idx[s] >= 0)
            continue;
        std::vector<FRAME> call{{s, 0}};
        idx[s] = low[s] = counter++;
        stack.push_back(s);
        on[s] = 1;
        while (!call.empty()) {
            FRAME &f = call.back();
            if (f.next < g.fanin[f.v].size()) {
                // next is advanced before the push below, which may reallocate call and leave f
                // dangling; the loop fetches the frame afresh on its next turn.
                int w = g.fanin[f.v][f.next++];
                if (idx[w] < 0) {
                    idx[w] = low[w] = counter++;
                    stack.push_back(w);
                    on[w] = 1;
                    call.push_back({w, 0});
                } else if (on[w]) {
                    // A LUT that has left the stack belongs to a finished component and must not
                    // lower this one.
                    low[f.v] = std::min(low[f.v], idx[w]);
                }
                continue;
            }
            // Copied out first, since f refers to the frame that is about to be popped.
            int v = f.v;
            call.pop_back();
            if (!call.empty())
                low[call.back().v] = std::min(low[call.back().v], low[v]);
            // v is the first visited LUT of its component, and everything above it on the stack
            // belongs to it. For a ring 0, 1, 2 the visit numbers are 0, 1, 2; low[2] becomes 0
            // and is handed down to 1 and 0, so only LUT 0 passes this test and pops all three
            // together.
            if (low[v] == idx[v]) {
                std::vector<int> comp;
                int w;
                do {
                    w = stack.back();
                    stack.pop_back();
                    on[w] = 0;
                    comp.push_back(w);
                } while (w != v);
                out.push_back(std::move(comp));
            }
        }
    }
    return out;
}

std::string lut_net_name(const CDB_ATOM_NODE *a)
{
    const CDB_ATOM_OTERM *o = a->get_preferred_oterm();
    return o ? o->get_net_name() : a->get_string_hpath();
}

// A component of one LUT is a loop only when that LUT feeds itself. comp must not be empty;
// strongly_connected puts at least the root in each component.
bool is_looping(const LUT_GRAPH &g, const std::vector<int> &comp)
{
    if (comp.size() > 1)
        return true;
    const auto &f = g.fanin[comp[0]];
    return std::find(f.begin(), f.end(), comp[0]) != f.end();
}

} // namespace

std::vector<std::vector<std::string>> cdb_find_combinational_cycles(const CDB_ATOM_NETLIST &top)
{
    LUT_GRAPH g = build_lut_graph(top);
    std::vector<std::vector<std::string>> out;
    for (const auto &comp : strongly_connected(g)) {
        if (!is_looping(g, comp))
            continue;
        std::vector<std::string> names;
        for (int v : comp)
            names.push_back(lut_net_name(g.luts[v]));
        // Sorting here and over the whole list makes the result independent of traversal order.
        // The names of a cycle are therefore alphabetical, not in signal order.
        std::sort(names.begin(), names.end());
        out.push_back(std::move(names));
    }
    std::sort(out.begin(), out.end());
    return out;
}

CDB_NETLIST_STATS cdb_compute_netlist_stats(const CDB_ATOM_NETLIST &top)
{
    CDB_NETLIST_STATS st;
    for (auto it = top.begin_node_list(CDB_TRAVERSE_HIER_WITH_BOXES), e = top.end_node_list(); it != e; ++it) {
        const CDB_ATOM_NODE *a = *it;
        const CDB_ATOM_BLACKBOX *bb = a->as_blackbox();
        // Only a box with a child netlist is counted as a black box here; one without goes on to
        // the atom counts below.
        if (bb && bb->get_child_netlist()) {
            ++st.black_boxes;
            continue;
        }
        if (a->is_hier_port())
            continue;
        ++st.atoms;
        ++st.atoms_by_kind[cdb_atom_kind_text(a)];
        if (a->get_atom_type() == CDB_ATOM_TYPE::IO_IN)
            ++st.inputs;
        if (a->get_atom_type() == CDB_ATOM_TYPE::IO_OUT)
            ++st.outputs;
        if (a->is_lcell_comb()) {
            size_t k = 0;
            for (const CDB_ATOM_ITERM *t : a->iterms())
                k += t->is_connected() ? 1 : 0;
            st.max_lut_inputs = std::max(st.max_lut_inputs, k);
        }
        if (a->is_ff()) {
            const CDB_ATOM_ITERM *clk = a->get_input_term_by_type(DB_IPORT_CLK);
            const CDB_ATOM_OTERM *src = clk ? clk->get_source(CDB_TRAVERSE_HIER) : nullptr;
            std::string name = src ? src->get_net_name() : "(no clock)";
            // The edge is part of the key, so one clock net used on both edges gives two entries.
            if (clk && clk->is_inverted())
                name += " (falling edge)";
            ++st.registers_by_clock[name];
        }
        // Each output with fanout counts as one net, however many inputs it drives; an unused
        // output counts as none.
        for (const CDB_ATOM_OTERM *o : a->oterms())
            if (o->has_fanout(CDB_TRAVERSE_HIER))
                ++st.nets;
    }

    // LUT depth: longest chain of LUTs, cutting loops where the depth-first walk closes them.
    LUT_GRAPH g = build_lut_graph(top);
    const int n = static_cast<int>(g.luts.size());
    std::vector<int> level(n, 0);
    std::vector<char> state(n, 0); // 0 new, 1 on the walk, 2 done
    for (int s = 0; s < n; ++s) {
        if (state[s])
            continue;
        std::vector<std::pair<int, size_t>> call{{s, 0}};
        state[s] = 1;
        while (!call.empty()) {
            // Both names refer into call and are dead after the push below, so next is advanced
            // before it and neither is used again in that turn.
            auto &[v, next] = call.back();
            if (next < g.fanin[v].size()) {
                int w = g.fanin[v][next++];
                if (state[w] == 0) {
                    state[w] = 1;
                    call.push_back({w, 0});
                }
                continue;
            }
            // All fanins have been visited by now. One still on the walk closes a loop and adds
            // nothing, which keeps the level finite. If A and B feed each other and the walk
            // starts at A, B gets level 1 and A level 2. A plain chain of three LUTs gets 1, 2, 3.
            int best = 0;
            for (int w : g.fanin[v])
                if (state[w] == 2)
                    best = std::max(best, level[w]);
            level[v] = best + 1;
            state[v] = 2;
            st.depth = std::max(st.depth, level[v]);
            call.pop_back();
        }
    }
    for (const auto &comp : strongly_connected(g))
        st.combinational_cycles += is_looping(g, comp) ? 1 : 0;
    return st;
}
