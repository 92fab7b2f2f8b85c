// Timing netlist from the atom netlist, and delay annotation per timing model.
#include "host/pti/pti_delay_annotator.h"

#include <algorithm>
#include <cmath>

#include "host/cdb/cdb_atom_netlist.h"
#include "host/tdb/tdb_manager.h"

namespace {

// A borrowed pointer. The constructor without a netlist copies it, so a later change does not
// reach annotators that already exist.
CDB_ATOM_NETLIST *s_default_atoms = nullptr;
// Shared by all annotators and read when delays are annotated, so it must be set before start.
PTI_DELAY_PROFILE s_profile = PTI_DELAY_PROFILE::DEFAULT;

bool is_register_clock(int port) { return port == DB_IPORT_CLK || port == DB_IPORT_CLK0 || port == DB_IPORT_CLK1; }

bool is_async_control(int port)
{
    return port == DB_IPORT_CLR || port == DB_IPORT_ACLR || port == DB_IPORT_ACLR_ALT || port == DB_IPORT_APRE;
}

// Keeper-like atoms: registers and clocked blocks.
bool is_sequential(const CDB_ATOM_NODE *a)
{
    if (a->is_ff())
        return true;
    // These blocks count as sequential only with a clock input. Without one they get no register
    // node, and build joins their inputs straight to their outputs.
    if (a->is_ram() || a->is_lutram() || a->is_mac() || a->is_generic())
        for (auto *t : a->iterms())
            if (is_register_clock(t->get_port_type()))
                return true;
    return false;
}

std::string port_name(const CDB_ATOM_NODE *a)
{
    // An output atom "led~output" gives the port name "led". A name that is nothing but the suffix
    // is kept, so the result does not become empty.
    std::string s = a->get_string_hpath();
    const std::string suffix = "~output";
    if (a->is_output() && s.size() > suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0)
        s.resize(s.size() - suffix.size());
    return s;
}

} // namespace

// The pointer argument is ignored. If no default netlist has been set by now, start fails with an
// error.
PTI_DELAY_ANNOTATOR::PTI_DELAY_ANNOTATOR(void *, bool for_retimer)
    : m_atoms(s_default_atoms), m_retimer_mode(for_retimer)
{
}

PTI_DELAY_ANNOTATOR::PTI_DELAY_ANNOTATOR(CDB_ATOM_NETLIST *atoms, bool for_retimer)
    : m_atoms(atoms), m_retimer_mode(for_retimer)
{
}

void PTI_DELAY_ANNOTATOR::unload_all_models(bool) {}
void PTI_DELAY_ANNOTATOR::set_default_atom_netlist(CDB_ATOM_NETLIST *atoms) { s_default_atoms = atoms; }
CDB_ATOM_NETLIST *PTI_DELAY_ANNOTATOR::get_default_atom_netlist() { return s_default_atoms; }
void PTI_DELAY_ANNOTATOR::set_delay_profile(PTI_DELAY_PROFILE p) { s_profile = p; }
PTI_DELAY_PROFILE PTI_DELAY_ANNOTATOR::get_delay_profile() { return s_profile; }

bool PTI_DELAY_ANNOTATOR::start(int invoke_mode, bool, const TDB_TIMING_MODEL &model, bool)
{
    m_error.clear();
    if (!m_atoms) {
        m_error = "no design to annotate";
        return false;
    }
    // A build request makes a new netlist even when one exists. A corner request reuses the
    // existing netlist and adds delays for the model, or builds when there is none, so nl is not
    // null further down.
    TDB_NETLIST *nl = TDB_MANAGER::get()->get_tdb_netlist();
    if (invoke_mode == PTI_INVOKE_BUILD || (invoke_mode == PTI_INVOKE_LOAD_CORNER && !nl))
        return build(model);
    if (invoke_mode != PTI_INVOKE_LOAD_CORNER) {
        m_error = "unknown annotation mode " + std::to_string(invoke_mode);
        return false;
    }
    TDB_CORNER *c = nl->get_corner_manager().load_timing_model(model);
    annotate(*nl, c);
    return true;
}

bool PTI_DELAY_ANNOTATOR::build(const TDB_TIMING_MODEL &model)
{
    // The netlist is put together privately and handed to the manager only when its nodes and
    // edges are complete. All nodes are made in a first pass and the edges in a second, because a
    // driver may come later in the list than the atom it feeds.
    auto owned = std::make_unique<TDB_NETLIST>();
    TDB_NETLIST &nl = *owned;
    TDB_CORNER *corner = nl.get_corner_manager().load_timing_model(model);
    m_cut.clear();

    std::vector<CDB_ATOM_NODE *> atoms;
    for (CDB_ATOM_NODE *a : m_atoms->nodes(CDB_TRAVERSE_HIER))
        if (!a->is_box() && !a->is_hier_port())
            atoms.push_back(a);

    // Nodes: terms, registers, ports.
    for (CDB_ATOM_NODE *a : atoms) {
        const std::string iname = a->get_string_hpath();
        TDB_NETLIST_CELL *cell = nl.create_cell(a, a->get_id(), iname);
        if (a->is_input() || a->is_output()) {
            TDB_NODE *p = nl.create_node(port_name(a), TDB_NODE_FLAG_PIN, TDB_STA_TYPE_KEEPER, a, a->get_id());
            // The pin of an input port is filed with 1 like the output terms, that of an output
            // port with 0 like the input terms. This is why cell_nodes searches both lists for it.
            nl.add_node_to_cell(cell, p, a->is_input() ? 1 : 0);
        }
        for (CDB_ATOM_ITERM *t : a->iterms()) {
            TDB_NODE *n = nl.create_node(iname + "~" + t->get_pin_name(), 0, TDB_STA_TYPE_INPUT_TERM, a, a->get_id(), t);
            nl.add_node_to_cell(cell, n, 0);
        }
        if (is_sequential(a)) {
            // The register node takes the atom's plain name, while the terms add "~" and their pin
            // name.
            nl.create_buried_node(TDB_BURIED_REGISTER, a, a->get_id(), iname, "reg");
        }
        for (CDB_ATOM_OTERM *t : a->oterms()) {
            TDB_NODE *n =
                nl.create_node(iname + "~" + t->get_pin_name(), 0, TDB_STA_TYPE_OUTPUT_TERM, a, a->get_id(), nullptr, t);
            nl.add_node_to_cell(cell, n, 1);
        }
    }

    // Cell arcs and interconnect.
    auto cell_nodes = [&](CDB_ATOM_NODE *a, TDB_NODE *&port, TDB_NODE *&reg) {
        // Either result stays null when the atom has no such node, and the code below picks its
        // edges by that. The first pass gave each listed atom a cell, so the lookup finds one.
        port = reg = nullptr;
        TDB_NETLIST_CELL *cell = nl.get_cell_from_atom_id(a->get_id());
        for (TDB_NODE_ID_TYPE id : cell->buried())
            if (nl.get_node(id)->is_reg())
                reg = nl.get_node(id);
        for (auto *list : {&cell->inputs(), &cell->outputs()})
            for (TDB_NODE_ID_TYPE id : *list)
                if (nl.get_node(id)->is_pin())
                    port = nl.get_node(id);
    };
    for (CDB_ATOM_NODE *a : atoms) {
        TDB_NODE *port, *reg;
        cell_nodes(a, port, reg);
        for (CDB_ATOM_ITERM *t : a->iterms()) {
            TDB_NODE *in = nl.get_tdb_node_from_iterm(t);
            // Interconnect from the driving output.
            if (CDB_ATOM_OTERM *src = t->get_source(CDB_TRAVERSE_HIER))
                if (TDB_NODE *drv = nl.get_tdb_node_from_oterm(src)) {
                    // Marked as a wire rather than a path through a cell.
                    nl.create_edge_internal(drv, in, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB)->set_cell_arc(false);
                }
            // Three shapes of atom: an output port leads its inputs to the pin, a sequential atom
            // leads them to its register node, and the rest lead each input to each output. A
            // block with 3 inputs and 2 outputs and no clock gets 6 edges that way.
            if (a->is_output() && port) {
                nl.create_edge_internal(in, port, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
            } else if (reg) {
                // The port decides what the edge means at the register: a clock, an asynchronous
                // control, or by default data sampled by the clock.
                int pt = t->get_port_type();
                uint32_t k = is_register_clock(pt)   ? TDB_EDGE_FANIN_TYPE_CLOCK
                             : is_async_control(pt) ? TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB
                                                    : TDB_EDGE_FANIN_TYPE_SYNCH;
                TDB_EDGE *e = nl.create_edge_internal(in, reg, k);
                if (k == TDB_EDGE_FANIN_TYPE_CLOCK && t->is_inverted())
                    e->set_unateness(CDB_UNATENESS_NEGATIVE); // a falling-edge register
            } else {
                for (CDB_ATOM_OTERM *o : a->oterms()) {
                    TDB_EDGE *e = nl.create_edge_internal(in, nl.get_tdb_node_from_oterm(o),
                                                          TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
                    // A rising input of a logic cell may make its output rise or fall, depending
                    // on the function and the other inputs.
                    if (a->is_lcell_comb())
                        e->set_unateness(CDB_UNATENESS_NON_UNATE);
                }
            }
        }
        if (a->is_input() && port)
            for (CDB_ATOM_OTERM *o : a->oterms())
                nl.create_edge_internal(port, nl.get_tdb_node_from_oterm(o), TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
        // With the edges into the register this makes the path input, register, output. There is
        // no direct edge from input to output, so paths end and start at the register node.
        if (reg)
            for (CDB_ATOM_OTERM *o : a->oterms())
                nl.create_edge_internal(reg, nl.get_tdb_node_from_oterm(o), TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
    }
    // Delays follow from each edge's ends, so that later corners can be annotated alike.
    cut_cycles(nl);
    nl.set_retimer_mode(m_retimer_mode);
    // Moving the owning pointer does not move the netlist itself, so corner still points to the
    // right object.
    TDB_MANAGER::get()->set_tdb_netlist(std::move(owned));
    annotate(*TDB_MANAGER::get()->get_tdb_netlist(), corner);
    return true;
}

void PTI_DELAY_ANNOTATOR::annotate(TDB_NETLIST &nl, const TDB_CORNER *corner)
{
    const bool unit = s_profile == PTI_DELAY_PROFILE::UNIT;
    const double scale = corner->get_timing_model().delay_scale();
    // Scales a base delay and rounds to the nearest picosecond: 100 at a scale of 0.85 gives 85.
    // The 8 / 10 used for early delays is integer arithmetic done before this, so 33 becomes 26.
    auto ps = [&](int base) { return static_cast<int32_t>(std::lround(base * scale)); };
    // Edges of the clock network: everything upstream of a register's clock input up to the
    // clock's port. They get one delay for early and late, so that clock skew stays what the
    // network makes of it.
    std::vector<char> on_clock(nl.get_edge_count(), 0);
    {
        // Breadth-first walk against the signal direction, starting from the sources of the clock
        // edges. The seen marks put each node in the queue once, so shared branches and loops do
        // not keep it going.
        std::vector<int> queue;
        std::vector<char> seen(nl.get_node_count(), 0);
        for (int i = 0; i < nl.get_edge_count(); ++i)
            if (TDB_EDGE *e = nl.get_live_edge(i); e && e->get_fanin_type() == TDB_EDGE_FANIN_TYPE_CLOCK) {
                on_clock[i] = 1;
                if (!seen[e->get_src_id()])
                    seen[e->get_src_id()] = 1, queue.push_back(e->get_src_id());
            }
        for (size_t k = 0; k < queue.size(); ++k) {
            TDB_NODE *v = nl.get_node(queue[k]);
            // The walk ends at a port or register. For a clock divided by a register, the edges
            // after that register are marked but those into it are not.
            if (v->is_keeper())
                continue;
            for (auto it = v->begin_fanin(); it != v->end_fanin(); ++it) {
                on_clock[it.id()] = 1;
                int src = it->get_src_id();
                if (src >= 0 && !seen[src])
                    seen[src] = 1, queue.push_back(src);
            }
        }
    }
    for (int i = 0; i < nl.get_edge_count(); ++i) {
        TDB_EDGE *e = nl.get_live_edge(i);
        if (!e)
            continue;
        const TDB_NODE *s = e->get_src_node(), *d = e->get_dst_node();
        int32_t maxd = 0, mind = 0;
        // The order of the tests matters: wires first, then edges into a register, then out of
        // one, then those at a port pin, and logic last.
        if (e->is_ic_edge()) {
            size_t fo = s->fanout_edges_size();
            // The edge itself is one of the fanouts, so fo is at least 1 and a single load adds
            // nothing. With 3 loads the base is the wire delay plus twice the fanout delay.
            int base = PTI_WIRE_DELAY_PS + PTI_WIRE_FANOUT_DELAY_PS * static_cast<int>(fo - 1);
            if (on_clock[i])
                base = PTI_CLOCK_WIRE_DELAY_PS;
            maxd = unit ? 0 : ps(base);
            mind = unit ? 0 : ps(on_clock[i] ? base : base * 8 / 10);
        } else if (d->is_reg()) {
            maxd = mind = 0; // the register's own timing is in its micro delays
        } else if (s->is_reg()) {
            // Clock-to-output time sits on the edge that leaves the register.
            maxd = unit ? 0 : ps(PTI_TCO_PS);
            mind = unit ? 0 : ps(PTI_TCO_PS * 8 / 10);
        } else if (s->is_pin() || d->is_pin()) {
            maxd = unit ? 0 : ps(PTI_IO_DELAY_PS);
            mind = unit ? 0 : ps(on_clock[i] ? PTI_IO_DELAY_PS : PTI_IO_DELAY_PS * 8 / 10);
        } else {
            const CDB_ATOM_NODE *a = s->get_atom();
            bool lut = a && a->is_lcell_comb();
            int base = lut ? PTI_LUT_DELAY_PS : PTI_BLOCK_DELAY_PS;
            // In the unit profile only logic cells cost anything, with equal early and late delay,
            // so a path through 3 of them is 3 unit delays long whatever its wires.
            maxd = unit ? (lut ? PTI_UNIT_LUT_DELAY_PS : 0) : ps(base);
            mind = unit ? maxd : ps(base * 8 / 10);
        }
        e->set_4_delays(maxd, mind, maxd, mind, corner);
    }
    for (int i = 0; i < nl.get_node_count(); ++i) {
        TDB_NODE *n = nl.get_live_node(i);
        if (!n || !n->is_reg())
            continue;
        n->set_micro_delay(TDB_MICRO_TSU, unit ? 0 : ps(PTI_TSU_PS), corner);
        n->set_micro_delay(TDB_MICRO_TH, unit ? 0 : ps(PTI_TH_PS), corner);
        // Zero because the edge out of the register already carries this time; a value here as
        // well would count it twice.
        n->set_micro_delay(TDB_MICRO_TCO, 0, corner);
    }
}

void PTI_DELAY_ANNOTATOR::cut_cycles(TDB_NETLIST &nl)
{
    // Depth-first over the edges between non-keeper nodes, in id order; an edge that closes a
    // cycle (leads back to a node on the walk) is cut.
    const int n = nl.get_node_count();
    // 0 is not yet visited, 1 is on the current walk, 2 is finished. Only meeting a 1 closes a
    // cycle; meeting a 2 is just two paths that join again.
    std::vector<char> state(n, 0);
    std::string s, d;
    for (int root = 0; root < n; ++root) {
        TDB_NODE *rn = nl.get_live_node(root);
        // Keepers are neither started from nor entered, so a loop through a register is left
        // whole.
        if (!rn || state[root] || rn->is_keeper())
            continue;
        // Each entry holds a node and the next of its fanout edges to try. An explicit stack keeps
        // long logic paths from using up the call stack.
        std::vector<std::pair<int, TDB_EDGE_ID_TYPE>> stack{{root, rn->first_fanout_id()}};
        state[root] = 1;
        while (!stack.empty()) {
            auto &[v, eid] = stack.back();
            if (eid == TDB_ILLEGAL_ID) {
                state[v] = 2;
                stack.pop_back();
                continue;
            }
            TDB_EDGE *e = nl.get_edge(eid);
            // Advanced before anything is pushed: v and eid refer into the stack, and emplace_back
            // may move its entries, so neither is used after it.
            eid = e->get_next_fanout_id();
            TDB_NODE *w = e->get_dst_node();
            if (!w || w->is_keeper() || e->is_cut())
                continue;
            if (state[w->get_id()] == 1) {
                // For a -> b -> c -> a walked from a, the edge c -> a finds a still on the walk
                // and is cut, while the other two stay. The names are kept in m_cut as "source ->
                // destination".
                e->set_cut(true);
                e->get_src_node()->get_string_name(&nl, s);
                w->get_string_name(&nl, d);
                m_cut.push_back(s + " -> " + d);
            } else if (state[w->get_id()] == 0) {
                state[w->get_id()] = 1;
                stack.emplace_back(w->get_id(), w->first_fanout_id());
            }
        }
    }
}
