// The RAM block's output register, taken by the RAM blocks of a synthesised netlist (see
// synth_ram_registers.h).
#include "host/flow/synth/synth_ram_registers.h"

#include <algorithm>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_constants.h"

namespace {

bool output_register_control_used(const CDB_ATOM_NODE *ff, int port, bool active_high_idle)
{
    const CDB_ATOM_ITERM *t = ff->get_input_term_by_type(port);
    if (!t || !t->is_connected())
        return false;
    return active_high_idle ? !t->is_logical_vcc() : !t->is_logical_gnd();
}

// The sinks of an output that lead somewhere: a buffer of a dead alias (a LUT read by nothing,
// as Yosys leaves one behind a memory's read port) does not.
std::vector<CDB_ATOM_ITERM *> read_word_sinks(const CDB_ATOM_OTERM *o)
{
    std::vector<CDB_ATOM_ITERM *> sinks;
    for (CDB_ATOM_ITERM *t : o->get_raw_fanouts()) {
        const CDB_ATOM_NODE *a = t->get_atom();
        bool dead = a && a->is_lcell_comb();
        if (dead)
            for (const CDB_ATOM_OTERM *u : a->oterms())
                dead = dead && u->get_num_raw_fanouts() == 0;
        if (!dead)
            sinks.push_back(t);
    }
    return sinks;
}

// The clock input of a RAM block's read port (clock0 on one clock, clock1 on two), or
// DB_INPUT_PORT_TYPE_MAX when its read port is clocked otherwise.
int read_port_clock(const CDB_ATOM_NODE &block)
{
    const CDB_RAM_INFO *ri = block.get_ram_info();
    if (!ri)
        return DB_INPUT_PORT_TYPE_MAX;
    const auto it = ri->input_port_clock.find(DB_IPORT_RAM_READ_SIDE);
    const int clock = it == ri->input_port_clock.end() ? int(DB_INPUT_PORT_TYPE_MAX) : it->second;
    if (clock != (block.is_dual_clock_ram() ? int(DB_IPORT_CLK1) : int(DB_IPORT_CLK0)))
        return DB_INPUT_PORT_TYPE_MAX;
    return clock;
}

} // namespace

int synth_absorb_ram_output_registers(CDB_ATOM_NETLIST &netlist, const std::vector<std::string> &models)
{
    std::vector<CDB_ATOM_NODE *> blocks;
    for (CDB_ATOM_NODE *a : netlist.nodes(CDB_TRAVERSE_HIER))
        if (a->is_ram() && std::find(models.begin(), models.end(), a->get_model_name()) != models.end() &&
            a->get_ram_info() && a->get_ram_info()->output_port_clock.empty())
            blocks.push_back(a);
    int taken = 0;
    for (CDB_ATOM_NODE *block : blocks) {
        // The read port's clock: the block's one clock, or its second (clock1) on two clocks.
        const int read_clock = read_port_clock(*block);
        if (read_clock == DB_INPUT_PORT_TYPE_MAX)
            continue;
        const CDB_ATOM_ITERM *clock = block->get_input_term_by_type(read_clock);
        const CDB_ATOM_OTERM *clock_source = clock ? clock->get_source(CDB_TRAVERSE_FLAT) : nullptr;
        if (!clock_source)
            continue;
        // The register behind each used output, one per output.
        std::vector<std::pair<CDB_ATOM_OTERM *, CDB_ATOM_NODE *>> outputs;
        bool takes = true;
        for (CDB_ATOM_OTERM *o : block->oterms()) {
            if (!takes)
                break;
            const std::vector<CDB_ATOM_ITERM *> sinks = read_word_sinks(o);
            if (sinks.empty())
                continue;
            CDB_ATOM_NODE *ff = sinks.front()->get_atom();
            const CDB_ATOM_ITERM *c = ff ? ff->get_input_term_by_type(DB_IPORT_CLK) : nullptr;
            takes = sinks.size() == 1 && ff->is_ff() && sinks.front()->get_port_type() == DB_IPORT_D &&
                    !sinks.front()->is_inverted() && !output_register_control_used(ff, DB_IPORT_ENA, true) &&
                    !output_register_control_used(ff, DB_IPORT_SCLR, false) && !output_register_control_used(ff, DB_IPORT_CLR, false) && c &&
                    c->get_source(CDB_TRAVERSE_FLAT) == clock_source && c->is_inverted() == clock->is_inverted() &&
                    ff->get_power_up() != CDB_POWER_UP_HIGH && ff->get_output_term_by_type(DB_OPORT_REG_OUT);
            outputs.emplace_back(o, ff);
        }
        if (!takes || outputs.empty())
            continue;
        // The output register powers up low when a register it takes did (the others open).
        bool low = false;
        for (const auto &[o, ff] : outputs)
            low = low || ff->get_power_up() == CDB_POWER_UP_LOW;
        if (low)
            block->set_param("port_b_out_power_up", "\"low\"");
        for (auto &[o, ff] : outputs) {
            ff->get_input_term_by_type(DB_IPORT_D)->disconnect_from_source(CDB_CONNECT_STATE_OPEN);
            CDB_ATOM_OTERM *q = ff->get_output_term_by_type(DB_OPORT_REG_OUT);
            for (CDB_ATOM_ITERM *sink : q->get_raw_fanouts()) {
                sink->disconnect_from_source(CDB_CONNECT_STATE_OPEN);
                o->insert_fanout(sink);
            }
            netlist.delete_atom(ff);
        }
        block->set_param("port_b_out_clock", read_clock == DB_IPORT_CLK1 ? "\"clock1\"" : "\"clock0\"");
        block->ram_info().output_port_clock[DB_OPORT_RAM_PORTB_OUT] = read_clock;
        ++taken;
    }
    return taken;
}

int synth_drop_dead_ram_output_buffers(CDB_ATOM_NETLIST &netlist)
{
    std::vector<CDB_ATOM_NODE *> dead;
    for (CDB_ATOM_NODE *a : netlist.nodes(CDB_TRAVERSE_HIER)) {
        if (!(a->is_ram() || a->is_lutram()))
            continue;
        for (const CDB_ATOM_OTERM *o : a->oterms())
            for (CDB_ATOM_ITERM *t : o->get_raw_fanouts()) {
                CDB_ATOM_NODE *lut = t->get_atom();
                if (!lut || !lut->is_lcell_comb() || lut->iterms().size() != 1)
                    continue;
                bool read = false;
                for (const CDB_ATOM_OTERM *u : lut->oterms())
                    read = read || u->get_num_raw_fanouts() != 0;
                if (!read)
                    dead.push_back(lut);
            }
    }
    for (CDB_ATOM_NODE *lut : dead)
        netlist.delete_atom(lut);
    return static_cast<int>(dead.size());
}
