// The DSP block's input register, taken by the multipliers of a synthesised netlist (see
// synth_dsp_registers.h).
#include "host/flow/synth/synth_dsp_registers.h"

#include <set>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_constants.h"
#include "host/design/cut/cut_dsp_stages.h"

namespace {

bool control_used(const CDB_ATOM_NODE *ff, int port, bool active_high_idle)
{
    const CDB_ATOM_ITERM *t = ff->get_input_term_by_type(port);
    if (!t || !t->is_connected())
        return false;
    return active_high_idle ? !t->is_logical_vcc() : !t->is_logical_gnd();
}

// The inputs o feeds but those of LUTs whose outputs drive nothing (the buffers of dead aliases
// that Yosys leaves behind), which go to *dead.
std::vector<CDB_ATOM_ITERM *> live_fanout(CDB_ATOM_OTERM *o, std::vector<CDB_ATOM_NODE *> &dead)
{
    std::vector<CDB_ATOM_ITERM *> live;
    for (CDB_ATOM_ITERM *f : o->fanout(CDB_TRAVERSE_FLAT)) {
        CDB_ATOM_NODE *a = f->get_atom();
        bool drives = !a->is_lcell_comb() || !a->get_model_name().empty();
        for (const CDB_ATOM_OTERM *x : a->oterms())
            drives = drives || x->has_fanout(CDB_TRAVERSE_FLAT);
        if (drives)
            live.push_back(f);
        else
            dead.push_back(a);
    }
    return live;
}

// The output of the buffer (a LUT of one input that passes it on, which Yosys leaves between two
// names of one net) that o alone feeds, with the buffer in *buffer; o itself when there is none.
CDB_ATOM_OTERM *past_buffer(CDB_ATOM_OTERM *o, CDB_ATOM_NODE *&buffer, std::vector<CDB_ATOM_NODE *> &dead)
{
    buffer = nullptr;
    std::vector<CDB_ATOM_NODE *> unused;
    const std::vector<CDB_ATOM_ITERM *> live = live_fanout(o, unused);
    if (live.size() != 1)
        return o;
    const CDB_ATOM_ITERM *f = live.front();
    CDB_ATOM_NODE *lut = f->get_atom();
    if (!lut || !lut->is_lcell_comb() || lut->iterms().size() != 1 || lut->oterms().size() != 1 ||
        f->get_port_type() != DB_IPORT_DATAA || f->is_inverted() || (lut->get_lut_mask() & 3) != 2 ||
        !lut->get_model_name().empty())
        return o;
    buffer = lut;
    dead.insert(dead.end(), unused.begin(), unused.end());
    return lut->oterms().front();
}

// The registers that the outputs `outs` feed, one an output (through a buffer or not; the buffers,
// and dead ones beside, in *buffers), when each output feeds the data input of one register and nothing else, the register has no enable or clear and powers up low or
// open, and all are on one clock: *clock (its source and edge) when set, else the first
// register's, which is set there. Empty otherwise.
std::vector<CDB_ATOM_NODE *> register_stage(const std::vector<CDB_ATOM_OTERM *> &outs, const CDB_ATOM_OTERM *&clock,
                                            bool &falling, std::vector<CDB_ATOM_NODE *> &buffers)
{
    std::vector<CDB_ATOM_NODE *> regs;
    std::set<const CDB_ATOM_NODE *> seen;
    buffers.clear();
    for (CDB_ATOM_OTERM *out : outs) {
        CDB_ATOM_NODE *buffer = nullptr;
        CDB_ATOM_OTERM *o = past_buffer(out, buffer, buffers);
        if (buffer)
            buffers.push_back(buffer);
        const std::vector<CDB_ATOM_ITERM *> live = live_fanout(o, buffers);
        if (live.size() != 1)
            return {};
        const CDB_ATOM_ITERM *f = live.front();
        CDB_ATOM_NODE *ff = f ? f->get_atom() : nullptr;
        if (!ff || !ff->is_ff() || f->get_port_type() != DB_IPORT_D || f->is_inverted() || !seen.insert(ff).second ||
            control_used(ff, DB_IPORT_ENA, true) || control_used(ff, DB_IPORT_SCLR, false) ||
            control_used(ff, DB_IPORT_CLR, false) || ff->is_power_up_high() ||
            !ff->get_output_term_by_type(DB_OPORT_REG_OUT))
            return {};
        const CDB_ATOM_ITERM *c = ff->get_input_term_by_type(DB_IPORT_CLK);
        const CDB_ATOM_OTERM *csrc = c ? c->get_source(CDB_TRAVERSE_FLAT) : nullptr;
        if (!csrc)
            return {};
        if (!clock) {
            clock = csrc;
            falling = c->is_inverted();
        } else if (clock != csrc || falling != c->is_inverted()) {
            return {};
        }
        regs.push_back(ff);
    }
    return regs;
}

// Whether any of the registers powers up low (the others open): the stage they become powers up
// low then, one of the values open ones may take.
bool any_powers_up_low(const std::vector<CDB_ATOM_NODE *> &regs)
{
    for (const CDB_ATOM_NODE *ff : regs)
        if (ff->get_power_up() == CDB_POWER_UP_LOW)
            return true;
    return false;
}

void set_stage_power_up(CDB_ATOM_NODE *block, const char *param, const std::vector<CDB_ATOM_NODE *> &regs)
{
    if (any_powers_up_low(regs))
        block->set_param(param, "\"low\"");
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
                ff->is_power_up_high() || control_used(ff, DB_IPORT_ENA, true) || control_used(ff, DB_IPORT_SCLR, false) ||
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
        set_stage_power_up(block, SYNTH_DSP_INPUT_POWER_UP_PARAM, std::vector<CDB_ATOM_NODE *>(gone.begin(), gone.end()));
        for (CDB_ATOM_NODE *ff : gone)
            netlist.delete_atom(ff);
        ++taken;
    }
    return taken;
}

int synth_absorb_dsp_output_registers(CDB_ATOM_NETLIST &netlist)
{
    std::vector<CDB_ATOM_NODE *> blocks;
    for (CDB_ATOM_NODE *a : netlist.nodes(CDB_TRAVERSE_HIER)) {
        const std::string &m = a->get_model_name();
        if (a->is_mac() && (m == "vexel_mult" || m == SYNTH_DSP_REGISTERED_MODEL) &&
            !cut_dsp_param_on(a->get_param(CUT_DSP_PIPELINE_REG_PARAM) ? a->get_param(CUT_DSP_PIPELINE_REG_PARAM)->c_str() : nullptr, false) &&
            !cut_dsp_param_on(a->get_param(CUT_DSP_OUTPUT_REG_PARAM) ? a->get_param(CUT_DSP_OUTPUT_REG_PARAM)->c_str() : nullptr, false))
            blocks.push_back(a);
    }
    int taken = 0;
    for (CDB_ATOM_NODE *block : blocks) {
        std::vector<CDB_ATOM_OTERM *> outs;
        for (CDB_ATOM_OTERM *o : block->oterms())
            if (o->has_fanout(CDB_TRAVERSE_FLAT))
                outs.push_back(o);
        if (outs.empty())
            continue;
        // The block's own clock, when it has one, clocks its stages.
        CDB_ATOM_ITERM *clk = block->get_input_term_by_type(DB_IPORT_CLK);
        const CDB_ATOM_OTERM *clock = clk ? clk->get_source(CDB_TRAVERSE_FLAT) : nullptr;
        if (clk && !clock)
            continue;
        bool falling = clk && clk->is_inverted();
        std::vector<CDB_ATOM_NODE *> buffers1, buffers2;
        std::vector<CDB_ATOM_NODE *> first = register_stage(outs, clock, falling, buffers1);
        if (first.empty())
            continue;
        std::vector<CDB_ATOM_OTERM *> qs;
        for (CDB_ATOM_NODE *ff : first)
            qs.push_back(ff->get_output_term_by_type(DB_OPORT_REG_OUT));
        std::vector<CDB_ATOM_NODE *> second = register_stage(qs, clock, falling, buffers2);
        const std::vector<CDB_ATOM_NODE *> &last = second.empty() ? first : second;
        for (size_t i = 0; i < outs.size(); ++i) {
            CDB_ATOM_OTERM *q = last[i]->get_output_term_by_type(DB_OPORT_REG_OUT);
            std::vector<CDB_ATOM_ITERM *> sinks, stage_input;
            for (CDB_ATOM_ITERM *f : q->fanout(CDB_TRAVERSE_FLAT))
                sinks.push_back(f);
            for (CDB_ATOM_ITERM *f : outs[i]->fanout(CDB_TRAVERSE_FLAT))
                stage_input.push_back(f); // the first stage's data input, or its buffer's
            for (CDB_ATOM_ITERM *f : stage_input)
                f->disconnect_from_source(CDB_CONNECT_STATE_OPEN);
            for (CDB_ATOM_ITERM *f : sinks) {
                f->disconnect_from_source(CDB_CONNECT_STATE_OPEN);
                outs[i]->insert_fanout(f);
            }
        }
        if (!clk) {
            clk = block->create_iterm(DB_IPORT_CLK);
            clk->set_pin_name("clk");
            const_cast<CDB_ATOM_OTERM *>(clock)->insert_fanout(clk);
            if (falling)
                clk->set_invert();
            block->set_model_name(SYNTH_DSP_REGISTERED_MODEL);
            block->set_param(CUT_DSP_INPUT_REG_PARAM, "\"0\"");
        }
        if (!second.empty()) {
            block->set_param(CUT_DSP_PIPELINE_REG_PARAM, "\"1\"");
            set_stage_power_up(block, SYNTH_DSP_PIPELINE_POWER_UP_PARAM, first);
        }
        block->set_param(CUT_DSP_OUTPUT_REG_PARAM, "\"1\"");
        set_stage_power_up(block, SYNTH_DSP_OUTPUT_POWER_UP_PARAM, last);
        std::vector<CDB_ATOM_NODE *> gone = first;
        for (const std::vector<CDB_ATOM_NODE *> *more : {&second, &buffers1, &buffers2})
            gone.insert(gone.end(), more->begin(), more->end());
        std::set<CDB_ATOM_NODE *> deleted;
        for (CDB_ATOM_NODE *atom : gone)
            if (deleted.insert(atom).second)
                netlist.delete_atom(atom);
        taken += second.empty() ? 1 : 2;
    }
    return taken;
}
