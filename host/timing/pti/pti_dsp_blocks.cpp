// A DSP block's register stages in the timing netlist (see pti_dsp_blocks.h).
#include "host/timing/pti/pti_dsp_blocks.h"

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_constants.h"
#include "host/design/cut/cut_dsp_stages.h"
#include "host/device/delay/fdi_timing_model.h"
#include "host/timing/tdb/tdb_netlist.h"

namespace {

// The chain's positions and the names of its nodes.
enum POSITION : int { INPUTS = 0, REG = 1, PP = 2, PREG = 3, SUM = 4, OREG = 5, OUTPUTS = 6 };
// Indexed by POSITION. pti_make_dsp_chain names nodes from this table and pti_dsp_position
// compares against it, so both must keep using the same strings; the empty ends stand for pins,
// which are recognised by their terms instead.
const char *const k_names[] = {"", "reg", "pp", "preg", "sum", "oreg", ""};

bool is_clock(int port) { return port == DB_IPORT_CLK || port == DB_IPORT_CLK0 || port == DB_IPORT_CLK1; }

} // namespace

// The combinational nodes are created unconditionally, so the chain is never empty and
// pti_link_dsp_chain can use front() and back() unchecked. With only the input stage it is reg,
// pp, sum; with all three stages it is reg, pp, preg, sum, oreg.
std::vector<TDB_NODE *> pti_make_dsp_chain(TDB_NETLIST &nl, CDB_ATOM_NODE *a, const std::string &iname)
{
    const CUT_DSP_STAGES s = cut_dsp_stages(a);
    const bool input = s.input || !s.any(); // a clock that nothing drives: the input register
    std::vector<TDB_NODE *> chain;
    for (int p = REG; p <= OREG; ++p) {
        const bool reg = p == REG ? input : p == PREG ? s.pipeline : p == OREG ? s.output : false;
        if (p == PP || p == SUM)
            chain.push_back(nl.create_buried_node(TDB_BURIED_COMB, a, a->get_id(), iname, k_names[p]));
        else if (reg)
            chain.push_back(nl.create_buried_node(TDB_BURIED_REGISTER, a, a->get_id(), iname, k_names[p]));
    }
    return chain;
}

void pti_link_dsp_chain(TDB_NETLIST &nl, const CDB_ATOM_NODE *a, const std::vector<TDB_NODE *> &chain)
{
    // The destination decides the edge type: an arc into a register is synchronous, any other is
    // combinational.
    auto kind_into = [](const TDB_NODE *n) {
        return n->is_reg() ? TDB_EDGE_FANIN_TYPE_SYNCH : TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB;
    };
    for (const CDB_ATOM_ITERM *t : a->iterms()) {
        TDB_NODE *in = nl.get_tdb_node_from_iterm(t);
        if (!in)
            continue;
        if (!is_clock(t->get_port_type())) {
            nl.create_edge_internal(in, chain.front(), kind_into(chain.front()));
            continue;
        }
        // A clock pin reaches every register of the chain, whereas a data pin enters only at its
        // head.
        for (TDB_NODE *n : chain)
            if (n->is_reg()) {
                TDB_EDGE *c = nl.create_edge_internal(in, n, TDB_EDGE_FANIN_TYPE_CLOCK);
                if (t->is_inverted())
                    c->set_unateness(CDB_UNATENESS_NEGATIVE); // a falling-edge block
            }
    }
    for (size_t k = 1; k < chain.size(); ++k)
        nl.create_edge_internal(chain[k - 1], chain[k], kind_into(chain[k]));
    for (const CDB_ATOM_OTERM *o : a->oterms())
        if (TDB_NODE *out = nl.get_tdb_node_from_oterm(o))
            nl.create_edge_internal(chain.back(), out, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
}

int pti_dsp_position(const TDB_NODE *n)
{
    if (n->get_iterm())
        return INPUTS;
    if (n->get_oterm())
        return OUTPUTS;
    const std::string &name = n->get_name();
    for (int p = REG; p <= OREG; ++p)
        if (name == k_names[p])
            return p;
    // A name outside the table counts as an input position.
    return INPUTS;
}

// Charges a delay for each threshold the arc crosses, so skipped stages need no special case. From
// reg (1) to pp (2) adds the partial products only; pp (2) to sum (4) adds the final sum only,
// with or without preg between.
void pti_dsp_arc_delay(const FDI_TIMING_MODEL &model, int from, int to, int32_t out[4])
{
    // Arcs that cross no threshold, such as sum to oreg, keep these zeros.
    for (int k = 0; k < 4; ++k)
        out[k] = 0;
    auto add = [&](int kind) {
        const int32_t v[4] = {model.cell_delay_ps(kind, true, false), model.cell_delay_ps(kind, false, false),
                              model.cell_delay_ps(kind, true, true), model.cell_delay_ps(kind, false, true)};
        for (int k = 0; k < 4; ++k)
            out[k] += v[k];
    };
    if (from < PP && to >= PP)
        add(FDI_CELL_DSP_PARTIAL_PRODUCTS);
    if (from < SUM && to >= SUM)
        add(FDI_CELL_DSP_FINAL_SUM);
    if (from == OREG && to == OUTPUTS)
        add(FDI_CELL_FF_TCO);
}
