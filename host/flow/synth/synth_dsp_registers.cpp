// The DSP block's input register, taken by the multipliers of a synthesised netlist (see
// synth_dsp_registers.h).
#include "host/flow/synth/synth_dsp_registers.h"

#include <set>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_constants.h"

namespace {

bool control_used(const CDB_ATOM_NODE *ff, int port, bool active_high_idle)
{
    const CDB_ATOM_ITERM *t = ff->get_input_term_by_type(port);
    if (!t || !t->is_connected())
        return false;
    return active_high_idle ? !t->is_logical_vcc() : !t->is_logical_gnd();
}

} // namespace

int synth_absorb_dsp_input_registers(CDB_ATOM_NETLIST &netlist, const std::string &model)
{
    std::vector<CDB_ATOM_NODE *> blocks;
    for (CDB_ATOM_NODE *a : netlist.nodes(CDB_TRAVERSE_HIER))
        if (a->is_mac() && a->get_model_name() == model && !a->get_input_term_by_type(DB_IPORT_CLK))
            blocks.push_back(a);
    int taken = 0;
    for (CDB_ATOM_NODE *block : blocks) {
        // The registers behind the block's connected data inputs, one per input.
        std::vector<std::pair<CDB_ATOM_ITERM *, CDB_ATOM_NODE *>> inputs;
        const CDB_ATOM_ITERM *clock = nullptr;
        bool takes = true;
        for (CDB_ATOM_ITERM *t : block->iterms()) {
            if (!takes)
                break;
            if (t->is_vcc_or_gnd() || !t->is_connected())
                continue; // a constant stays a constant
            const CDB_ATOM_OTERM *src = t->get_source(CDB_TRAVERSE_FLAT);
            CDB_ATOM_NODE *ff = src ? src->get_atom() : nullptr;
            if (t->is_inverted() || !ff || !ff->is_ff() || src->get_port_type() != DB_OPORT_REG_OUT ||
                control_used(ff, DB_IPORT_ENA, true) || control_used(ff, DB_IPORT_SCLR, false) ||
                control_used(ff, DB_IPORT_CLR, false)) {
                takes = false;
                break;
            }
            const CDB_ATOM_ITERM *c = ff->get_input_term_by_type(DB_IPORT_CLK);
            const CDB_ATOM_OTERM *csrc = c ? c->get_source(CDB_TRAVERSE_FLAT) : nullptr;
            if (!csrc || (clock && (clock->get_source(CDB_TRAVERSE_FLAT) != csrc || clock->is_inverted() != c->is_inverted())))
                takes = false;
            clock = c;
            // The register feeds this block alone.
            for (const CDB_ATOM_ITERM *f : src->fanout(CDB_TRAVERSE_FLAT))
                takes = takes && f->get_atom() == block;
            const CDB_ATOM_ITERM *d = ff->get_input_term_by_type(DB_IPORT_D);
            takes = takes && d && !d->is_inverted();
            inputs.emplace_back(t, ff);
        }
        if (!takes || inputs.empty() || !clock)
            continue;
        CDB_ATOM_OTERM *clock_source = clock->get_source(CDB_TRAVERSE_FLAT);
        const bool falling = clock->is_inverted();
        std::set<CDB_ATOM_NODE *> gone;
        for (auto &[t, ff] : inputs) {
            const CDB_ATOM_ITERM *d = ff->get_input_term_by_type(DB_IPORT_D);
            t->disconnect_from_source(CDB_CONNECT_STATE_OPEN);
            if (d && d->get_source(CDB_TRAVERSE_FLAT))
                d->get_source(CDB_TRAVERSE_FLAT)->insert_fanout(t);
            else if (d && d->is_vcc_or_gnd())
                t->tie(d->is_vcc() ? CDB_TIE_VCC : CDB_TIE_GND, d->get_tie_net_name());
            else
                t->tie(CDB_TIE_GND);
            gone.insert(ff);
        }
        CDB_ATOM_ITERM *clk = block->create_iterm(DB_IPORT_CLK);
        clk->set_pin_name("clk");
        clock_source->insert_fanout(clk);
        if (falling)
            clk->set_invert();
        block->set_model_name(SYNTH_DSP_REGISTERED_MODEL);
        for (CDB_ATOM_NODE *ff : gone)
            netlist.delete_atom(ff);
        ++taken;
    }
    return taken;
}
