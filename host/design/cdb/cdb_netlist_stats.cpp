// Netlist summaries: counts, LUT depth and combinational cycles over the flattened design.
#include "host/design/cdb/cdb_netlist_stats.h"

#include <algorithm>
#include <unordered_map>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/hdb/hdb_instance_name.h"

// Walks the flattened design once to count atoms, nets, clocks and controls, then reduces it to a
// graph of LUT cells for depth and cycles. In that graph each LUT lists only the LUTs that feed
// it, so a path ends wherever a register, port or block drives an input. The cycle search and the
// statistics share the same component search and the same test for a real loop, so their cycle
// counts agree. Atom kinds come from the black-box and port checks first, then from the type code.
std::string cdb_atom_kind_text(const CDB_ATOM_NODE *a)
{
    if (a->is_blackbox())
        return "black box";
    if (a->is_hier_port())
        return "port";
    switch (a->get_atom_type()) {
    case CDB_ATOM_TYPE::LCELL_COMB:
        // A cell of the carry chains (an adder bit) is linked through its carry terms.
        return a->get_input_term_by_type(DB_IPORT_CARRY_IN) || a->get_output_term_by_type(DB_OPORT_CARRY_OUT) ? "adder"
                                                                                                              : "LUT";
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

// The LUT cells of the flattened design and, for each, the LUT cells that feed it (in the order
// of its input terms), in flat arrays.
struct LUT_GRAPH
{
    // Position in this vector is the LUT number used by first, fanin and the searches below.
    std::vector<const CDB_ATOM_NODE *> luts;
    std::vector<int> first; // the fan-in of LUT i is fanin[first[i] .. first[i + 1])
    std::vector<int> fanin;
    const int *fanin_begin(int v) const { return fanin.data() + first[v]; }
    const int *fanin_end(int v) const { return fanin.data() + first[v + 1]; }
    size_t fanin_size(int v) const { return static_cast<size_t>(first[v + 1] - first[v]); }
};

LUT_GRAPH build_lut_graph(const CDB_ATOM_NETLIST &top)
{
    LUT_GRAPH g;
    // Atoms that are not LUTs keep -1, which is how registers, RAMs and ports are cut out of the
    // graph below.
    std::vector<int> index(top.get_id_bound(), -1); // LUT index by atom id
    for (auto it = top.begin_node_list(CDB_TRAVERSE_HIER), e = top.end_node_list(); it != e; ++it)
        if ((*it)->is_lcell_comb()) {
            index[(*it)->get_id()] = static_cast<int>(g.luts.size());
            g.luts.push_back(*it);
        }
    g.first.reserve(g.luts.size() + 1);
    // The leading 0 gives first one entry more than there are LUTs, so first[i + 1] exists for the
    // last one too. If LUT 0 has no LUT fan-in and LUT 1 reads LUT 0 on two inputs, first is 0, 0,
    // 2 and fanin is 0, 0; duplicates are kept.
    g.first.push_back(0);
    for (size_t i = 0; i < g.luts.size(); ++i) {
        for (const CDB_ATOM_ITERM *t : g.luts[i]->iterms()) {
            // Following the connection through the hierarchy finds the driving atom itself rather
            // than a port node on the way.
            const CDB_ATOM_OTERM *src = t->get_source(CDB_TRAVERSE_HIER);
            if (!src)
                continue;
            int f = index[src->get_atom()->get_id()];
            if (f >= 0)
                g.fanin.push_back(f);
        }
        g.first.push_back(static_cast<int>(g.fanin.size()));
    }
    return g;
}

// Iterative Tarjan over the fanin graph; calls found(begin, end) with the members of each
// component.
template <class FOUND> void strongly_connected(const LUT_GRAPH &g, FOUND found)
{
    const int n = static_cast<int>(g.luts.size());
    // idx is the order of discovery, with -1 for not visited; low is the smallest idx known to be
    // reachable within the open component. An explicit call stack replaces recursion, so a long
    // LUT chain cannot exhaust the program stack.
    std::vector<int> idx(n, -1), low(n, 0), stack;
    std::vector<char> on(n, 0);
    int counter = 0;
    struct FRAME { int v; size_t next; };
    std::vector<FRAME> call;
    for (int s = 0; s < n; ++s) {
        if (idx[s] >= 0)
            continue;
        call.push_back({s, 0});
        idx[s] = low[s] = counter++;
        stack.push_back(s);
        on[s] = 1;
        while (!call.empty()) {
            // A push onto call may move its frames, so f must not be used after the push_back
            // below.
            FRAME &f = call.back();
            if (f.next < g.fanin_size(f.v)) {
                int w = g.fanin_begin(f.v)[f.next++];
                if (idx[w] < 0) {
                    idx[w] = low[w] = counter++;
                    stack.push_back(w);
                    on[w] = 1;
                    call.push_back({w, 0});
                } else if (on[w]) {
                    // A LUT that is visited but no longer on the stack belongs to a finished
                    // component and must not lower low, or separate components would merge.
                    low[f.v] = std::min(low[f.v], idx[w]);
                }
                continue;
            }
            int v = f.v;
            call.pop_back();
            // The finished LUT hands its low to the LUT that reached it, the step a recursive
            // version would do on return.
            if (!call.empty())
                low[call.back().v] = std::min(low[call.back().v], low[v]);
            // Equal values mean v is the first discovered member of its component, and the members
            // are v and everything above it on the stack. With LUTs 0 and 1 feeding each other, 1
            // ends with low 0 and idx 1, so only 0 closes the group and reports both.
            if (low[v] == idx[v]) {
                size_t b = stack.size();
                do
                    on[stack[--b]] = 0;
                while (stack[b] != v);
                // The range points into stack and is valid only during the call, because the
                // resize drops it.
                found(stack.data() + b, stack.data() + stack.size());
                stack.resize(b);
            }
        }
    }
}

std::string lut_net_name(const CDB_ATOM_NODE *a)
{
    const CDB_ATOM_OTERM *o = a->get_preferred_oterm();
    return o ? o->get_net_name() : a->get_string_hpath();
}

// Every LUT lies in some component, so a group of one is a loop only if the LUT appears in its own
// fan-in.
bool is_looping(const LUT_GRAPH &g, const int *begin, const int *end)
{
    if (end - begin > 1)
        return true;
    return std::find(g.fanin_begin(*begin), g.fanin_end(*begin), *begin) != g.fanin_end(*begin);
}

} // namespace

std::vector<std::vector<std::string>> cdb_find_combinational_cycles(const CDB_ATOM_NETLIST &top)
{
    LUT_GRAPH g = build_lut_graph(top);
    std::vector<std::vector<std::string>> out;
    strongly_connected(g, [&](const int *begin, const int *end) {
        if (!is_looping(g, begin, end))
            return;
        std::vector<std::string> names;
        for (const int *v = begin; v != end; ++v)
            names.push_back(lut_net_name(g.luts[*v]));
        // Sorting the names here and the groups below makes the result independent of the order of
        // the walk.
        std::sort(names.begin(), names.end());
        out.push_back(std::move(names));
    });
    std::sort(out.begin(), out.end());
    return out;
}

CDB_NETLIST_STATS cdb_compute_netlist_stats(const CDB_ATOM_NETLIST &top)
{
    CDB_NETLIST_STATS st;
    // The mode with boxes is needed here because black boxes are counted too. One with a child
    // netlist counts as a box and not as an atom, since its contents are walked themselves; one
    // without counts as an atom.
    for (auto it = top.begin_node_list(CDB_TRAVERSE_HIER_WITH_BOXES), e = top.end_node_list(); it != e; ++it) {
        const CDB_ATOM_NODE *a = *it;
        const CDB_ATOM_BLACKBOX *bb = a->as_blackbox();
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
            if (clk && clk->is_inverted())
                name += " (falling edge)";
            ++st.registers_by_clock[name];
            // A control counts only if it is connected and not tied to ground.
            auto keeps = [a](int port) {
                const CDB_ATOM_ITERM *t = a->get_input_term_by_type(port);
                return t && t->is_connected() && !t->is_logical_gnd();
            };
            if (keeps(DB_IPORT_ENA))
                ++st.registers_by_control["enable"];
            if (keeps(DB_IPORT_SCLR))
                ++st.registers_by_control["synchronous clear"];
            if (keeps(DB_IPORT_CLR))
                ++st.registers_by_control[a->test_bit(CDB_ATOM_BIT_CLEAR_IS_SYNC) ? "synchronous clear" : "asynchronous clear"];
        }
        // Port nodes and expanded boxes were skipped above, so a net that crosses the hierarchy is
        // counted at its driving atom and not again at each boundary.
        for (const CDB_ATOM_OTERM *o : a->oterms())
            if (o->has_fanout(CDB_TRAVERSE_HIER))
                ++st.nets;
    }

    // LUT depth: longest chain of LUTs, cutting loops where the depth-first walk closes them.
    LUT_GRAPH g = build_lut_graph(top);
    const int n = static_cast<int>(g.luts.size());
    std::vector<int> level(n, 0);
    std::vector<char> state(n, 0); // 0 new, 1 on the walk, 2 done
    std::vector<std::pair<int, size_t>> call;
    for (int s = 0; s < n; ++s) {
        if (state[s])
            continue;
        call.push_back({s, 0});
        state[s] = 1;
        while (!call.empty()) {
            // These names refer into call.back(), so the push below must be the last thing done
            // before going round again.
            auto &[v, next] = call.back();
            if (next < g.fanin_size(v)) {
                int w = g.fanin_begin(v)[next++];
                if (state[w] == 0) {
                    state[w] = 1;
                    call.push_back({w, 0});
                }
                continue;
            }
            // Only finished fan-ins count; one still on the walk closes a loop and is ignored. In
            // a chain of three LUTs the levels are 1, 2 and 3. If A and B feed each other and the
            // walk starts at A, B skips A and gets 1, and A gets 2.
            int best = 0;
            for (const int *w = g.fanin_begin(v); w != g.fanin_end(v); ++w)
                if (state[*w] == 2)
                    best = std::max(best, level[*w]);
            level[v] = best + 1;
            state[v] = 2;
            st.depth = std::max(st.depth, level[v]);
            call.pop_back();
        }
    }
    strongly_connected(g, [&](const int *begin, const int *end) { st.combinational_cycles += is_looping(g, begin, end) ? 1 : 0; });
    return st;
}
