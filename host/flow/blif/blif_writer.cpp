// BLIF export of the atom netlist.
#include "host/flow/blif/blif_writer.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_cga_interface.h"
#include "host/support/gen/gen_file_io.h"
#include "host/design/hdb/hdb_instance_name.h"

namespace {

class BLIF_WRITE_ERROR
{
public:
    explicit BLIF_WRITE_ERROR(std::string t) : text(std::move(t)) {}
    std::string text;
};

// One input of a written function: a net and whether the value is inverted, or a constant.
struct SIGNAL
{
    std::string net; // empty: constant
    bool invert = false;
    int constant = 0;
};

// The pins of a .blackbox model: those of all its instances, in the order first met.
struct BLACKBOX_PINS
{
    std::vector<std::string> ins, outs;
    std::unordered_set<std::string> seen_in, seen_out;
};

// What the models of one file share.
struct WRITE_STATE
{
    std::set<std::string> used_models;
    std::unordered_map<const CDB_ATOM_NETLIST *, std::string> child_models; // child netlist -> model name
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> bodies; // base name -> (body, model)
    std::vector<std::string> child_texts;                                          // in the order written
    std::map<std::string, BLACKBOX_PINS> blackboxes;                               // by model name
    // Connections that cross black-box boundaries directly (an input term whose source sits in
    // another netlist, as the retimer leaves them around registers it moved into a child): the
    // drivers each child model takes as extra inputs or hands out as extra outputs, in the order
    // met, and the pin names its model gives them.
    std::unordered_map<const CDB_ATOM_NETLIST *, std::vector<const CDB_ATOM_OTERM *>> extra_in, extra_out;
    std::unordered_map<const CDB_ATOM_NETLIST *, std::vector<std::string>> extra_in_pin, extra_out_pin;
};

// The netlists from nl up to the top, nl first.
std::vector<const CDB_ATOM_NETLIST *> netlist_chain(const CDB_ATOM_NETLIST *nl)
{
    std::vector<const CDB_ATOM_NETLIST *> chain;
    for (; nl; nl = nl->get_parent_blackbox() ? nl->get_parent_blackbox()->get_parent_netlist() : nullptr)
        chain.push_back(nl);
    return chain;
}

// Every input term of nl and its children whose source lies in another netlist: the source is
// passed down through the boundaries above the input term and up through those above the
// source, up to their common netlist.
void collect_crossings(const CDB_ATOM_NETLIST &nl, WRITE_STATE &state)
{
    auto add = [](std::vector<const CDB_ATOM_OTERM *> &v, const CDB_ATOM_OTERM *o) {
        if (std::find(v.begin(), v.end(), o) == v.end())
            v.push_back(o);
    };
    for (const CDB_ATOM_NODE *a : nl.raw_nodes()) {
        for (const CDB_ATOM_ITERM *t : a->iterms()) {
            const CDB_ATOM_OTERM *o = t->get_source();
            if (!o || !o->get_atom() || o->get_atom()->get_parent_netlist() == &nl)
                continue;
            const auto sink_chain = netlist_chain(&nl);
            const auto source_chain = netlist_chain(o->get_atom()->get_parent_netlist());
            for (const CDB_ATOM_NETLIST *x : sink_chain) {
                if (std::find(source_chain.begin(), source_chain.end(), x) != source_chain.end())
                    break;
                add(state.extra_in[x], o);
            }
            for (const CDB_ATOM_NETLIST *y : source_chain) {
                if (std::find(sink_chain.begin(), sink_chain.end(), y) != sink_chain.end())
                    break;
                add(state.extra_out[y], o);
            }
        }
        if (const CDB_ATOM_BLACKBOX *bb = a->as_blackbox(); bb && bb->get_child_netlist())
            collect_crossings(*bb->get_child_netlist(), state);
    }
}

// A name as one BLIF token: no blanks, no comment, no line continuation at its end.
std::string sanitize(std::string s)
{
    for (char &c : s)
        if (c == ' ' || c == '\t' || c == '#' || c == '\n' || c == '\r')
            c = '_';
    if (!s.empty() && s.back() == '\\')
        s.back() = '_';
    return s;
}

// A value of an .attr or .param line: one line.
std::string one_line(std::string s)
{
    for (char &c : s)
        if (c == '\n' || c == '\r')
            c = ' ';
    return s;
}

class BLIF_MODEL_WRITER
{
public:
    BLIF_MODEL_WRITER(const CDB_ATOM_NETLIST &nl, WRITE_STATE &state) : m_nl(nl), m_state(state) {}

    // The model's text after its .model line, up to and including .end.
    std::string body()
    {
        std::vector<const CDB_ATOM_NODE *> ins, outs;
        if (m_nl.is_top()) {
            for (auto *a : m_nl.get_primary_inputs())
                ins.push_back(a);
            for (auto *a : m_nl.get_primary_outputs())
                outs.push_back(a);
        } else {
            for (int i = 0;; ++i) {
                auto *p = m_nl.get_input_port_node(i);
                if (!p)
                    break;
                ins.push_back(p);
            }
            for (int i = 0;; ++i) {
                auto *p = m_nl.get_output_port_node(i);
                if (!p)
                    break;
                outs.push_back(p);
            }
        }
        // Net names: ports first, then every other driven output.
        for (auto *a : ins) {
            reserve(a->get_model_name());
            for (auto *o : a->oterms())
                m_net[o] = a->get_model_name();
        }
        for (auto *a : outs) {
            const CDB_ATOM_ITERM *t = a->iterms().empty() ? nullptr : a->iterms().front();
            const CDB_ATOM_OTERM *src = t ? t->get_source() : nullptr;
            const std::string &port = a->get_model_name();
            if (src && !t->is_inverted() && !m_net.count(src) && !m_taken.count(port) && preferred(src) == port) {
                m_net[src] = port;
                reserve(port);
            } else {
                reserve(port);
            }
        }
        // Drivers from outside this model come in on extra inputs.
        std::vector<std::string> &in_pins = m_state.extra_in_pin[&m_nl];
        for (const CDB_ATOM_OTERM *o : extra(m_state.extra_in)) {
            in_pins.push_back(fresh("vexel_in~" + preferred(o)));
            m_net[o] = in_pins.back();
        }
        for (auto *a : m_nl.raw_nodes())
            for (auto *o : a->oterms())
                if (!m_net.count(o))
                    m_net[o] = fresh(preferred(o));
        // Drivers inside a child that this model reads or passes on come out of the child's
        // extra outputs.
        for (auto *a : m_nl.raw_nodes())
            if (const CDB_ATOM_BLACKBOX *bb = a->as_blackbox(); bb && bb->get_child_netlist())
                if (auto it = m_state.extra_out.find(bb->get_child_netlist()); it != m_state.extra_out.end())
                    for (const CDB_ATOM_OTERM *o : it->second)
                        if (!m_net.count(o))
                            m_net[o] = fresh(preferred(o));
        std::vector<std::string> &out_pins = m_state.extra_out_pin[&m_nl];
        for (const CDB_ATOM_OTERM *o : extra(m_state.extra_out))
            out_pins.push_back(fresh("vexel_out~" + preferred(o)));

        std::string text = ".inputs";
        for (auto *a : ins)
            text += " " + a->get_model_name();
        for (const std::string &pin : in_pins)
            text += " " + pin;
        text += "\n.outputs";
        for (auto *a : outs)
            text += " " + a->get_model_name();
        for (const std::string &pin : out_pins)
            text += " " + pin;
        text += "\n";

        for (auto *a : m_nl.raw_nodes())
            if (a->is_ff())
                find_preset(a);
        for (auto *a : m_nl.raw_nodes()) {
            if (a->is_io() || a->is_hier_port() || m_preset_inverters.count(a))
                continue;
            if (a->is_lcell_comb() && is_carry_cell(a))
                write_block(a); // an adder, as the VTR flow writes it
            else if (a->is_lcell_comb())
                write_lut(a);
            else if (a->is_ff())
                write_ff(a);
            else
                write_block(a);
        }
        for (auto *a : outs) {
            const CDB_ATOM_ITERM *t = a->iterms().empty() ? nullptr : a->iterms().front();
            SIGNAL s = signal_of(t, false);
            const std::string &port = a->get_model_name();
            if (s.net == port && !s.invert)
                continue;
            emit_function({s}, port, [](unsigned v) { return (v & 1) != 0; });
        }
        const std::vector<const CDB_ATOM_OTERM *> &passed_out = extra(m_state.extra_out);
        for (size_t i = 0; i < passed_out.size(); ++i) {
            SIGNAL s;
            s.net = m_net.at(passed_out[i]);
            emit_function({s}, out_pins[i], [](unsigned v) { return (v & 1) != 0; });
        }
        text += m_body.view();
        text += ".end\n";
        return text;
    }

private:
    void reserve(const std::string &n) { m_taken.insert(n); }

    const std::vector<const CDB_ATOM_OTERM *> &
    extra(const std::unordered_map<const CDB_ATOM_NETLIST *, std::vector<const CDB_ATOM_OTERM *>> &m) const
    {
        static const std::vector<const CDB_ATOM_OTERM *> none;
        auto it = m.find(&m_nl);
        return it == m.end() ? none : it->second;
    }

    std::string fresh(const std::string &base)
    {
        std::string n = base.empty() ? std::string("n") : base;
        for (int i = 1; m_taken.count(n); ++i)
            n = base + "~" + std::to_string(i);
        m_taken.insert(n);
        return n;
    }

    static std::string preferred(const CDB_ATOM_OTERM *o)
    {
        if (HDB_INSTANCE_NAME *n = o->get_instance_name())
            return sanitize(n->get_unit_name());
        std::string a = o->get_atom()->get_instance_name() ? o->get_atom()->get_instance_name()->get_unit_name()
                                                           : "atom" + std::to_string(o->get_atom()->get_id());
        return sanitize(a + "~" + o->get_pin_name());
    }


    // A net of constant value v. A name the design gave the constant net is kept when it is free.
    std::string const_net(int v, ZSYM name = ZSYM())
    {
        if (!name.empty()) {
            auto it = m_named_const.find(name.str());
            if (it != m_named_const.end() && it->second.first == v)
                return it->second.second;
            if (it == m_named_const.end()) {
                std::string n = fresh(sanitize(name.str()));
                m_body << ".names " << n << "\n" << (v ? "1\n" : "");
                m_named_const.emplace(name.str(), std::make_pair(v, n));
                return n;
            }
        }
        std::string &n = v ? m_const1 : m_const0;
        if (n.empty()) {
            n = fresh(v ? "vexel_const1" : "vexel_const0");
            m_body << ".names " << n << "\n" << (v ? "1\n" : "");
        }
        return n;
    }

    // The signal an input reads. A tied input that names its constant net reads that net (so the
    // cell stays as it was), unless fold_constants asks for the value itself.
    SIGNAL signal_of(const CDB_ATOM_ITERM *t, bool keep_named_constants = true)
    {
        SIGNAL s;
        if (!t)
            return s;
        s.invert = t->is_inverted();
        if (const CDB_ATOM_OTERM *src = t->get_source()) {
            s.net = m_net.at(src);
            return s;
        }
        int value = t->is_vcc() ? 1 : 0;
        if (keep_named_constants && t->is_vcc_or_gnd() && !t->get_tie_net_name().empty()) {
            s.net = const_net(value, t->get_tie_net_name());
            return s;
        }
        s.constant = value ^ (s.invert ? 1 : 0);
        s.invert = false;
        return s;
    }

    // A net that carries s (a constant net, or a helper inverter when s is inverted).
    std::string net_of(const SIGNAL &s)
    {
        if (s.net.empty())
            return const_net(s.constant);
        if (!s.invert)
            return s.net;
        auto it = m_inverted.find(s.net);
        if (it != m_inverted.end())
            return it->second;
        std::string n = fresh(s.net + "~inv");
        m_body << ".names " << s.net << " " << n << "\n0 1\n";
        m_inverted[s.net] = n;
        return n;
    }

    // Writes out = f(values of ins), where bit i of f's argument is the value of ins[i] (after
    // its inversion; constants folded in).
    void emit_function(const std::vector<SIGNAL> &ins, const std::string &out, const std::function<bool(unsigned)> &f)
    {
        std::vector<int> live; // positions of non-constant inputs
        unsigned fixed = 0;
        for (size_t i = 0; i < ins.size(); ++i) {
            if (ins[i].net.empty())
                fixed |= unsigned(ins[i].constant) << i;
            else
                live.push_back(static_cast<int>(i));
        }
        const unsigned n = 1u << live.size();
        std::vector<char> val(n);
        size_t ones = 0;
        for (unsigned m = 0; m < n; ++m) {
            unsigned arg = fixed;
            for (size_t j = 0; j < live.size(); ++j) {
                unsigned bit = (m >> j) & 1u;
                if (ins[live[j]].invert)
                    bit ^= 1u;
                arg |= bit << live[j];
            }
            val[m] = f(arg) ? 1 : 0;
            ones += val[m];
        }
        if (ones == 0 || ones == n) {
            m_body << ".names " << out << "\n" << (ones ? "1\n" : "");
            return;
        }
        m_body << ".names";
        for (int p : live)
            m_body << " " << ins[p].net;
        m_body << " " << out << "\n";
        bool on_set = ones * 2 <= n;
        for (unsigned m = 0; m < n; ++m) {
            if (val[m] != (on_set ? 1 : 0))
                continue;
            for (size_t j = 0; j < live.size(); ++j)
                m_body << (((m >> j) & 1u) ? '1' : '0');
            m_body << (on_set ? " 1\n" : " 0\n");
        }
    }

    // The lines that follow a cell: its name when the reader would not derive it (default_name),
    // its source attributes and its parameters.
    void write_cell_data(const CDB_ATOM_NODE *a, const std::string &default_name)
    {
        // A cell name that is also a net's (the register that holds the inverse of a cell's state
        // keeps the cell's name, its inverter the net's) is left out: Yosys gives cells and
        // nets one name space.
        if (const HDB_INSTANCE_NAME *n = a->get_instance_name())
            if (!n->get_unit_name().empty() && n->get_unit_name() != default_name &&
                !m_taken.count(sanitize(n->get_unit_name())))
                m_body << ".cname " << sanitize(n->get_unit_name()) << "\n";
        for (const auto &kv : a->source_attributes())
            m_body << ".attr " << sanitize(kv.first) << " " << one_line(kv.second) << "\n";
        for (const auto &kv : a->params())
            m_body << ".param " << sanitize(kv.first) << " " << one_line(kv.second) << "\n";
    }

    void write_lut(const CDB_ATOM_NODE *a)
    {
        const CDB_ATOM_OTERM *o = a->get_output_term_by_type(DB_OPORT_COMB_OUT);
        for (const CDB_ATOM_OTERM *x : a->oterms())
            if (x != o && x->has_fanout(CDB_TRAVERSE_FLAT))
                throw BLIF_WRITE_ERROR("LUT " + a->get_string_hpath() + " uses output " + x->get_pin_name() +
                                       ", which BLIF export does not support");
        if (!o)
            return;
        if (a->test_bit(CDB_ATOM_BIT_EXTENDED_MODE))
            throw BLIF_WRITE_ERROR("LUT " + a->get_string_hpath() + " is in extended mode, which BLIF export does not support");
        std::vector<SIGNAL> ins(6);
        for (const CDB_ATOM_ITERM *t : a->iterms()) {
            int p = static_cast<int>(t->get_port_type()) - DB_IPORT_DATAA;
            if (p < 0 || p >= 6 || t->get_literal_index() != 0) {
                if (t->is_connected())
                    throw BLIF_WRITE_ERROR("LUT " + a->get_string_hpath() + " uses input " + t->get_pin_name() +
                                           ", which BLIF export does not support");
                continue;
            }
            ins[p] = signal_of(t);
        }
        uint64_t mask = a->get_lut_mask();
        emit_function(ins, m_net.at(o), [mask](unsigned n) { return ((mask >> (63 - n)) & 1u) != 0; });
        write_cell_data(a, m_net.at(o));
    }

    void write_ff(const CDB_ATOM_NODE *a)
    {
        const CDB_ATOM_OTERM *q = a->get_output_term_by_type(DB_OPORT_REG_OUT);
        if (!q)
            return;
        // A register written as a presetting cell holds the cell's inverse (find_preset).
        const auto preset = m_presets.find(a);
        const bool inverse = preset != m_presets.end();
        const std::string qn =
            inverse ? m_net.at(preset->second.second->get_output_term_by_type(DB_OPORT_COMB_OUT)) : m_net.at(q);
        for (const CDB_ATOM_ITERM *t : a->iterms()) {
            int p = t->get_port_type();
            if (p == DB_IPORT_D || p == DB_IPORT_CLK || p == DB_IPORT_ENA || p == DB_IPORT_SCLR)
                continue;
            if (p == DB_IPORT_CLR && !a->test_bit(CDB_ATOM_BIT_CLEAR_IS_SYNC))
                continue; // the asynchronous clear: a Yosys register cell below
            bool idle = !t->is_connected() || t->is_logical_gnd();
            if (!idle)
                throw BLIF_WRITE_ERROR("register " + a->get_string_hpath() + " uses control " + t->get_pin_name() +
                                       ", which BLIF export does not support");
        }
        SIGNAL d = signal_of(inverse ? preset->second.first->get_input_term_by_type(DB_IPORT_DATAA)
                                     : a->get_input_term_by_type(DB_IPORT_D));
        const CDB_ATOM_ITERM *ena = a->get_input_term_by_type(DB_IPORT_ENA);
        const CDB_ATOM_ITERM *sclr = a->get_input_term_by_type(DB_IPORT_SCLR);
        bool has_ena = ena && ena->is_connected() && !ena->is_logical_vcc();
        bool has_sclr = sclr && sclr->is_connected() && !sclr->is_logical_gnd();
        const CDB_ATOM_ITERM *aclr = a->get_input_term_by_type(DB_IPORT_CLR);
        const bool cleared = aclr && aclr->is_connected() && !aclr->is_logical_gnd() && !a->test_bit(CDB_ATOM_BIT_CLEAR_IS_SYNC);
        if (!a->is_ff_enabled()) {
            write_bypassed_ff(a, d, has_ena ? ena : nullptr, has_sclr ? sclr : nullptr, cleared, qn);
            return;
        }
        const int init = written_init(a, inverse);
        std::string dn;
        if (cleared && !has_sclr) {
            // the enable stays the cell's
        } else if (!has_ena && !has_sclr) {
            dn = net_of(d);
        } else if (init == CDB_POWER_UP_DONT_CARE && !cleared) {
            write_controlled_ff(a, d, has_ena ? ena : nullptr, has_sclr ? sclr : nullptr, qn, inverse);
            return;
        } else {
            dn = fresh(qn + "~next");
            SIGNAL e = has_ena ? signal_of(ena) : SIGNAL{"", false, 1};
            SIGNAL c = has_sclr ? signal_of(sclr) : SIGNAL{"", false, 0};
            SIGNAL fb{qn, false, 0};
            // next = ena ? (sclr ? 0 : d) : q, the clear setting a presetting cell
            emit_function({d, e, c, fb}, dn, [inverse](unsigned v) {
                bool dv = v & 1, ev = v & 2, cv = v & 4, qv = v & 8;
                return ev ? (cv ? inverse : dv) : qv;
            });
        }
        const CDB_ATOM_ITERM *clk = a->get_input_term_by_type(DB_IPORT_CLK);
        if (!clk || !clk->is_connected())
            throw BLIF_WRITE_ERROR("register " + a->get_string_hpath() + " has no clock");
        if (cleared) {
            write_cleared_ff(a, clk, aclr, has_sclr ? SIGNAL{dn, false, 0} : d, has_sclr ? nullptr : ena, qn, inverse);
            return;
        }
        write_latch(dn, qn, clk, init);
        write_cell_data(a, qn);
    }

    // The import makes a register that sets or resets to 1 of a register holding the inverse,
    // with an inverter LUT in front of D ("X~d_inv") and one after Q ("X~q_inv"). While the two
    // are still the register's own (the inverter in front feeds only its D, the one after reads
    // only its Q) and it has a clear, the three are written as the Yosys cell that presets: the
    // cell's D is the first inverter's input, its Q the second one's output, so that the cell
    // reads back as the register under its own name.
    void find_preset(const CDB_ATOM_NODE *a)
    {
        if (!a->is_ff_enabled())
            return;
        const CDB_ATOM_ITERM *sclr = a->get_input_term_by_type(DB_IPORT_SCLR);
        const CDB_ATOM_ITERM *aclr = a->get_input_term_by_type(DB_IPORT_CLR);
        const bool cleared = (sclr && sclr->is_connected() && !sclr->is_logical_gnd()) ||
                             (aclr && aclr->is_connected() && !aclr->is_logical_gnd() &&
                              !a->test_bit(CDB_ATOM_BIT_CLEAR_IS_SYNC));
        const CDB_ATOM_ITERM *d = a->get_input_term_by_type(DB_IPORT_D);
        const CDB_ATOM_OTERM *q = a->get_output_term_by_type(DB_OPORT_REG_OUT);
        if (!cleared || !d || d->is_inverted() || !q || q->get_num_raw_fanouts() != 1)
            return;
        const CDB_ATOM_OTERM *din = d->get_source();
        const CDB_ATOM_ITERM *qin = q->get_first_fanout();
        const CDB_ATOM_NODE *dinv = din ? din->get_atom() : nullptr;
        const CDB_ATOM_NODE *qinv = qin ? qin->get_atom() : nullptr;
        if (!is_own_inverter(dinv, "~d_inv") || !is_own_inverter(qinv, "~q_inv") || dinv == qinv ||
            din->get_num_raw_fanouts() != 1 || qin->get_port_type() != DB_IPORT_DATAA || qin->is_inverted())
            return;
        const CDB_ATOM_OTERM *qout = qinv->get_output_term_by_type(DB_OPORT_COMB_OUT);
        if (!qout || qout->get_num_raw_fanouts() == 0)
            return;
        m_presets[a] = {dinv, qinv};
        m_preset_inverters.insert(dinv);
        m_preset_inverters.insert(qinv);
    }

    // A LUT of this model named NAME<suffix> that inverts its only input, DATAA, and drives
    // nothing else than its combinational output.
    bool is_own_inverter(const CDB_ATOM_NODE *l, const char *suffix) const
    {
        if (!l || !l->is_lcell_comb() || l->get_parent_netlist() != &m_nl || is_carry_cell(l) ||
            l->test_bit(CDB_ATOM_BIT_EXTENDED_MODE) || m_preset_inverters.count(l))
            return false;
        const HDB_INSTANCE_NAME *n = l->get_instance_name();
        const std::string name = n ? n->get_unit_name() : std::string();
        const std::string tail(suffix);
        if (name.size() <= tail.size() || name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
            return false;
        for (const CDB_ATOM_ITERM *t : l->iterms())
            if (t->is_connected() && (t->get_port_type() != DB_IPORT_DATAA || t->get_literal_index() != 0))
                return false;
        const CDB_ATOM_ITERM *in = l->get_input_term_by_type(DB_IPORT_DATAA);
        if (!in || !in->is_connected())
            return false;
        for (const CDB_ATOM_OTERM *o : l->oterms())
            if (o->get_port_type() != DB_OPORT_COMB_OUT && o->get_num_raw_fanouts() != 0)
                return false;
        const uint64_t mask = l->get_lut_mask();
        for (unsigned n = 0; n < 64; ++n)
            if (((mask >> (63 - n)) & 1u) != ((n & 1u) ? 0u : 1u))
                return false;
        return true;
    }

    // The power-up value a written register keeps: a register whose power-up value the retimer
    // declared irrelevant carries the compile interface's power-up don't-care attribute, and is
    // written as don't care (2); a presetting cell powers up as the inverse of its register.
    static int written_init(const CDB_ATOM_NODE *a, bool preset)
    {
        if (a->get_attribute(CGA_ATTR_POWER_UP_DONT_CARE) != 0)
            return CDB_POWER_UP_DONT_CARE;
        const int init = a->get_power_up();
        return preset && (init == 0 || init == 1) ? 1 - init : init;
    }

    // A .latch from next to q on the clock pin clk: a clock driven by a net keeps its edge on the
    // latch; a constant clock is a constant net.
    void write_latch(const std::string &next, const std::string &q, const CDB_ATOM_ITERM *clk, int init)
    {
        bool falling = clk->get_source() && clk->is_inverted();
        std::string clock = clk->get_source() ? m_net.at(clk->get_source()) : net_of(signal_of(clk));
        m_body << ".latch " << next << " " << q << " " << (falling ? "fe" : "re") << " " << clock << " " << init << "\n";
    }

    // A control pin of a Yosys register cell: its polarity (level, 'P' or 'N') and the net it reads.
    std::string cell_pin(const CDB_ATOM_ITERM *t, char &level)
    {
        SIGNAL s = signal_of(t);
        level = s.invert ? 'N' : 'P';
        s.invert = false;
        return net_of(s);
    }

    // A register with an enable or a synchronous clear (no asynchronous clear, power-up value
    // don't care) as the Yosys cell of its controls, in their polarity: $_DFFE_<C><E>_,
    // $_SDFF_<C><R>0_, or with both $_SDFFCE_<C><R>0<E>_, whose clear acts only while the
    // register is enabled, as the device's does.
    void write_controlled_ff(const CDB_ATOM_NODE *a, const SIGNAL &d, const CDB_ATOM_ITERM *ena,
                             const CDB_ATOM_ITERM *sclr, const std::string &qn, bool preset)
    {
        const char value = preset ? '1' : '0';
        char c = 'P', r = 'P', e = 'P';
        const std::string clock = cell_pin(a->get_input_term_by_type(DB_IPORT_CLK), c);
        const std::string data = net_of(d);
        const std::string enable = ena ? cell_pin(ena, e) : std::string();
        const std::string clear = sclr ? cell_pin(sclr, r) : std::string();
        m_body << ".subckt ";
        if (ena && sclr)
            m_body << "$_SDFFCE_" << c << r << value << e << "_ C=" << clock << " R=" << clear << " E=" << enable;
        else if (ena)
            m_body << "$_DFFE_" << c << e << "_ C=" << clock << " E=" << enable;
        else
            m_body << "$_SDFF_" << c << r << value << "_ C=" << clock << " R=" << clear;
        m_body << " D=" << data << " Q=" << qn << "\n";
        write_cell_data(a, qn);
    }

    // A bypassed flip-flop passes its next state through: with an enable, ena ? next : held,
    // where held is the register of its clock-enable loop (a plain register behind its output
    // that keeps the flip-flop's state and power-up value); next is d, or 0 while a
    // synchronous clear is high. An asynchronous clear cannot act on a bypassed flip-flop.
    void write_bypassed_ff(const CDB_ATOM_NODE *a, const SIGNAL &d, const CDB_ATOM_ITERM *ena,
                           const CDB_ATOM_ITERM *sclr, bool cleared, const std::string &qn)
    {
        if (cleared)
            throw BLIF_WRITE_ERROR("register " + a->get_string_hpath() +
                                   " is bypassed while its asynchronous clear is in use");
        SIGNAL e = ena ? signal_of(ena) : SIGNAL{"", false, 1};
        SIGNAL c = sclr ? signal_of(sclr) : SIGNAL{"", false, 0};
        SIGNAL held{"", false, 0};
        if (ena) {
            const CDB_ATOM_ITERM *clk = a->get_input_term_by_type(DB_IPORT_CLK);
            if (!clk || !clk->is_connected())
                throw BLIF_WRITE_ERROR("register " + a->get_string_hpath() + " has no clock");
            held.net = fresh(qn + "~ce_loop");
            const int init =
                a->get_attribute(CGA_ATTR_POWER_UP_DONT_CARE) != 0 ? CDB_POWER_UP_DONT_CARE : a->get_power_up();
            write_latch(qn, held.net, clk, init);
        }
        emit_function({d, e, c, held}, qn, [](unsigned v) {
            bool dv = v & 1, ev = v & 2, cv = v & 4, hv = v & 8;
            return ev ? (!cv && dv) : hv;
        });
    }

    // A LUT cell on a carry chain: an adder bit (the reader makes the VTR flow's adder one).
    static bool is_carry_cell(const CDB_ATOM_NODE *a)
    {
        return a->get_input_term_by_type(DB_IPORT_CARRY_IN) || a->get_output_term_by_type(DB_OPORT_CARRY_OUT) ||
               a->get_output_term_by_type(DB_OPORT_SUM_OUT);
    }

    // A register with an asynchronous clear, as the Yosys cell of its controls: $_DFF_<C><R>0_, or
    // $_DFFE_<C><R>0<E>_ with its enable (a synchronous clear, which no such cell has, is in the
    // data logic, next). A control connected inverted is the cell's active-low pin. A register
    // whose power-up value matters carries it as the cell's "init" attribute, as the import reads
    // it.
    void write_cleared_ff(const CDB_ATOM_NODE *a, const CDB_ATOM_ITERM *clk, const CDB_ATOM_ITERM *aclr,
                          const SIGNAL &next, const CDB_ATOM_ITERM *ena, const std::string &qn, bool preset)
    {
        const int init = written_init(a, preset);
        if (init != CDB_POWER_UP_DONT_CARE && init != 0 && init != 1)
            throw BLIF_WRITE_ERROR("register " + a->get_string_hpath() + " has an asynchronous clear and power-up value " +
                                   std::to_string(init) + ", which a BLIF register cell cannot carry");
        auto pin = [this](const CDB_ATOM_ITERM *t, char &level) { return cell_pin(t, level); };
        char c = 'P', r = 'P', e = 'P';
        const std::string clock = pin(clk, c), clear = pin(aclr, r), data = net_of(next);
        const bool has_ena = ena && ena->is_connected() && !ena->is_logical_vcc();
        const std::string enable = has_ena ? pin(ena, e) : std::string();
        m_body << ".subckt " << (has_ena ? "$_DFFE_" : "$_DFF_") << c << r << (preset ? '1' : '0') << (has_ena ? std::string(1, e) : "")
               << "_ C=" << clock << " R=" << clear << " D=" << data << (has_ena ? " E=" + enable : "") << " Q=" << qn
               << "\n";
        if (init != CDB_POWER_UP_DONT_CARE)
            m_body << ".attr init " << init << "\n";
        write_cell_data(a, qn);
    }

    void write_block(const CDB_ATOM_NODE *a)
    {
        const CDB_ATOM_BLACKBOX *bb = a->as_blackbox();
        const CDB_ATOM_NETLIST *child = bb ? bb->get_child_netlist() : nullptr;
        std::string model;
        BLACKBOX_PINS *pins = nullptr;
        if (child) {
            model = m_state.child_models.at(child);
        } else {
            model = is_carry_cell(a) ? std::string("adder") : sanitize(a->get_model_name().empty() ? "block" : a->get_model_name());
            pins = &m_state.blackboxes[model];
            // A carry cell is the VTR flow's adder, declared with all of the adder's pins.
            if (is_carry_cell(a) && pins->ins.empty() && pins->outs.empty()) {
                for (const char *p : {"a", "b", "cin"})
                    pins->ins.push_back(*pins->seen_in.insert(p).first);
                for (const char *p : {"cout", "sumout"})
                    pins->outs.push_back(*pins->seen_out.insert(p).first);
            }
            for (const CDB_ATOM_ITERM *t : a->iterms())
                if (pins->seen_in.insert(t->get_pin_name()).second)
                    pins->ins.push_back(t->get_pin_name());
            for (const CDB_ATOM_OTERM *o : a->oterms())
                if (pins->seen_out.insert(o->get_pin_name()).second)
                    pins->outs.push_back(o->get_pin_name());
        }
        // The connections first: helper nets (constants, inverters) are written before the line.
        std::string line = ".subckt " + model;
        for (const CDB_ATOM_ITERM *t : a->iterms()) {
            std::string formal = t->get_pin_name();
            if (child) {
                auto *p = child->get_input_port_node(t->get_literal_index());
                if (!p)
                    continue;
                formal = p->get_model_name();
            }
            if (!t->is_connected())
                continue;
            line += " " + formal + "=" + net_of(signal_of(t));
        }
        // Outputs that drive nothing stay open. The reader names an instance after the first
        // connected output of its model, in the model's pin order: for a .blackbox model that of
        // the pins met so far.
        std::string first_output;
        for (const CDB_ATOM_OTERM *o : a->oterms()) {
            std::string formal = o->get_pin_name();
            if (child) {
                auto *p = child->get_output_port_node(o->get_literal_index());
                if (!p)
                    continue;
                formal = p->get_model_name();
            }
            if (o->get_num_raw_fanouts() == 0)
                continue;
            line += " " + formal + "=" + m_net.at(o);
            if (child && first_output.empty())
                first_output = m_net.at(o);
        }
        if (child) {
            const auto &in_pins = m_state.extra_in_pin[child];
            const auto &in_terms = m_state.extra_in[child];
            for (size_t i = 0; i < in_pins.size(); ++i)
                line += " " + in_pins[i] + "=" + m_net.at(in_terms[i]);
            const auto &out_pins = m_state.extra_out_pin[child];
            const auto &out_terms = m_state.extra_out[child];
            for (size_t i = 0; i < out_pins.size(); ++i)
                line += " " + out_pins[i] + "=" + m_net.at(out_terms[i]);
        }
        if (pins)
            for (const std::string &pin : pins->outs) {
                auto it = std::find_if(a->oterms().begin(), a->oterms().end(), [&](const CDB_ATOM_OTERM *o) {
                    return o->get_pin_name() == pin && o->get_num_raw_fanouts() != 0;
                });
                if (it != a->oterms().end()) {
                    first_output = m_net.at(*it);
                    break;
                }
            }
        m_body << line << "\n";
        write_cell_data(a, first_output.empty() ? model : first_output + "~" + model);
    }

    const CDB_ATOM_NETLIST &m_nl;
    WRITE_STATE &m_state;
    std::unordered_map<const CDB_ATOM_OTERM *, std::string> m_net;
    std::unordered_set<std::string> m_taken;
    std::unordered_map<std::string, std::string> m_inverted;
    // Registers written as presetting cells, with the inverters in front and behind them, which
    // are not written apart.
    std::unordered_map<const CDB_ATOM_NODE *, std::pair<const CDB_ATOM_NODE *, const CDB_ATOM_NODE *>> m_presets;
    std::unordered_set<const CDB_ATOM_NODE *> m_preset_inverters;
    std::unordered_map<std::string, std::pair<int, std::string>> m_named_const; // design's name -> (value, net)
    std::string m_const0, m_const1;
    std::ostringstream m_body;
};

// Writes the child models of nl (so that their names are known where they are instantiated),
// then nl; returns nl's model name. A child model that reads exactly like one already written
// under the same base name shares its name (instances of one source model stay one model).
std::string write_model(const CDB_ATOM_NETLIST &nl, const std::string &base, WRITE_STATE &state, std::string *top_text)
{
    for (const CDB_ATOM_NODE *a : nl.raw_nodes())
        if (const CDB_ATOM_BLACKBOX *bb = a->as_blackbox(); bb && bb->get_child_netlist())
            state.child_models[bb->get_child_netlist()] =
                write_model(*bb->get_child_netlist(), sanitize(a->get_model_name().empty() ? "box" : a->get_model_name()),
                            state, nullptr);
    std::string body = BLIF_MODEL_WRITER(nl, state).body();
    if (top_text) {
        *top_text = std::move(body);
        return base;
    }
    auto &same = state.bodies[base];
    for (const auto &[text, name] : same)
        if (text == body)
            return name;
    std::string name = base;
    for (int i = 1; state.used_models.count(name); ++i)
        name = base + "_" + std::to_string(i);
    state.used_models.insert(name);
    same.emplace_back(body, name);
    state.child_texts.push_back("\n.model " + name + "\n" + body);
    return name;
}

} // namespace

std::string blif_write_string(const CDB_ATOM_NETLIST &top, std::string &out)
{
    try {
        WRITE_STATE state;
        std::string top_name = sanitize(top.get_design_name().empty() ? "top" : top.get_design_name());
        state.used_models.insert(top_name);
        collect_crossings(top, state);
        std::string top_text;
        write_model(top, top_name, state, &top_text);
        out = "# written by vexel\n.model " + top_name + "\n";
        out += top_text;
        for (const std::string &t : state.child_texts)
            out += t;
        for (const auto &[name, pins] : state.blackboxes) {
            out += "\n.model " + name + "\n.inputs";
            for (const std::string &p : pins.ins)
                out += " " + p;
            out += "\n.outputs";
            for (const std::string &p : pins.outs)
                out += " " + p;
            out += "\n.blackbox\n.end\n";
        }
        return {};
    } catch (const BLIF_WRITE_ERROR &e) {
        return e.text;
    }
}

std::string blif_write_file(const CDB_ATOM_NETLIST &top, const std::string &path)
{
    std::string text;
    std::string err = blif_write_string(top, text);
    if (!err.empty())
        return err;
    return gen_write_file(path, text);
}
