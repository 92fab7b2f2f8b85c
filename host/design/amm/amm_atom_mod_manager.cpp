// The atom-modification manager and its editing utility.
#include "host/design/amm/amm_atom_mod_manager.h"

#include <memory>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/hdb/hdb_instance_name.h"

// The default text covers each number without a case of its own, so may_modify can describe any of
// the 64 bits.
const char *amm_flag_text(int flag)
{
    switch (flag) {
    case AMM_FLAG_USER_DONT_TOUCH: return "user don't touch";
    case AMM_FLAG_PRESERVE: return "preserve";
    case AMM_FLAG_P2C: return "periphery-to-core register";
    case AMM_FLAG_KEEP: return "keep";
    case AMM_FLAG_SYNCHRONIZATION_REGISTER: return "synchronization register";
    case AMM_FLAG_DONT_RETIME: return "don't retime";
    case AMM_FLAG_DRIVES_CLOCK: return "drives a clock";
    case AMM_FLAG_LUT_PRESERVE: return "preserved LUT";
    case AMM_FLAG_LUT_KEEP: return "kept LUT output";
    case AMM_FLAG_LUT_CARRY: return "LUT in a carry chain";
    case AMM_FLAG_LUT_SHARED: return "shared LUT";
    case AMM_FLAG_LUTRAM_USER_DONT_TOUCH: return "LUTRAM user don't touch";
    case AMM_FLAG_TRANSITIVE_DRIVES_ASYNC_SIGNALS: return "drives asynchronous signals";
    case AMM_FLAG_PARTITION_BOUNDARY: return "partition boundary";
    case AMM_FLAG_READ_ONLY_PARTITION: return "in a read-only partition";
    case AMM_FLAG_POWER_UP_DONT_CARE_CONFLICT: return "power-up conflict";
    case AMM_FLAG_CONSTRAINED: return "location constrained";
    case AMM_FLAG_P2C_ALT: return "periphery-to-core register (alternate)";
    default: return "modification rule";
    }
}

namespace {
// Owns the current manager. The local static is built on the first call, and the returned
// reference lets create and destroy replace the object in place.
std::unique_ptr<AMM_ATOM_MOD_MANAGER> &current_manager()
{
    static std::unique_ptr<AMM_ATOM_MOD_MANAGER> m;
    return m;
}
} // namespace

AMM_ATOM_MOD_MANAGER::AMM_ATOM_MOD_MANAGER(CDB_ATOM_NETLIST *netlist) : m_netlist(netlist) {}

void AMM_ATOM_MOD_MANAGER::create(CDB_ATOM_NETLIST *netlist)
{
    // Replaces any earlier manager and drops its flags. Pointers obtained from get or get_utility
    // before this call are then invalid, as the utility is a member of the manager.
    current_manager().reset(new AMM_ATOM_MOD_MANAGER(netlist));
}

AMM_ATOM_MOD_MANAGER *AMM_ATOM_MOD_MANAGER::get() { return current_manager().get(); }

void AMM_ATOM_MOD_MANAGER::destroy() { current_manager().reset(); }

void AMM_ATOM_MOD_MANAGER::start(bool mode)
{
    m_started = true;
    m_mode = mode;
}

void AMM_ATOM_MOD_MANAGER::stop() { m_started = false; }

bool AMM_ATOM_MOD_MANAGER::set_query_mode(bool on)
{
    // The old value is returned so that a caller can switch the mode for a while and then put back
    // what it found; set_enabled works the same way.
    bool prev = m_query_mode;
    m_query_mode = on;
    return prev;
}

bool AMM_ATOM_MOD_MANAGER::set_enabled(bool on)
{
    bool prev = m_enabled;
    m_enabled = on;
    return prev;
}

void AMM_ATOM_MOD_MANAGER::add_flag(const CDB_ATOM_NODE *atom, int flag)
{
    // The range check keeps the shift within the 64 bits of the set. Flags accumulate under the
    // atom's id until clear_flags removes them all at once.
    if (atom && flag >= 0 && flag < 64)
        m_flags[atom->get_id()] |= AMM_FLAG_SET(1) << flag;
}

void AMM_ATOM_MOD_MANAGER::clear_flags(const CDB_ATOM_NODE *atom)
{
    if (atom)
        m_flags.erase(atom->get_id());
}

AMM_FLAG_SET AMM_ATOM_MOD_MANAGER::get_flags(const CDB_ATOM_NODE *atom) const
{
    if (!atom)
        return 0;
    // Uses find so that a query adds no entry for an atom without flags.
    auto it = m_flags.find(atom->get_id());
    AMM_FLAG_SET f = it == m_flags.end() ? 0 : it->second;
    // The read-only bit is worked out at each query from the atom and its netlist and is not
    // stored here. clear_flags therefore cannot lift it, and a change of modifiability shows at
    // the next query.
    if (!atom->is_modifiable() || (atom->get_parent_netlist() && !atom->get_parent_netlist()->is_modifiable()))
        f |= AMM_FLAG_SET(1) << AMM_FLAG_READ_ONLY_PARTITION;
    return f;
}

AMM_FLAG_SET AMM_ATOM_MOD_MANAGER::get_rules(const CDB_ATOM_NODE *atom, int kind, const char *tag) const
{
    (void)tag;
    // Only retiming is subject to the flags. Any other kind gets an empty set, which may_modify
    // reports as allowed.
    if (kind != AMM_MOD_KIND_RETIME)
        return 0;
    return get_flags(atom);
}

bool AMM_ATOM_MOD_MANAGER::may_modify(const CDB_ATOM_NODE *atom, int kind, const char *tag, AMM_FLAG_SET *flags,
                                      std::vector<RULE> *rules) const
{
    AMM_FLAG_SET f = get_rules(atom, kind, tag);
    if (flags)
        *flags = f;
    // The list is rebuilt from scratch, in ascending bit order. With f = 40, bits 3 and 5 are set,
    // so it receives two rules, numbered 3 and 5.
    if (rules) {
        rules->clear();
        for (int b = 0; b < 64; ++b)
            if ((f >> b) & 1u)
                rules->push_back({b, amm_flag_text(b)});
    }
    return f == 0;
}

AMM_ATOM_MOD_UTILITY *AMM_ATOM_MOD_MANAGER::get_utility(int kind, int)
{
    // The utility belongs to this manager; callers must not delete it or keep it beyond the
    // manager's life.
    return kind == AMM_UTILITY_KIND_ATOM_MOD ? &m_utility : nullptr;
}

// ---------------------------------------------------------------------------------------------

bool AMM_ATOM_MOD_UTILITY::check_modifiable(const CDB_ATOM_NODE *atom) const
{
    // An atom outside any netlist cannot be edited, since the editing methods work through its
    // parent netlist.
    return atom && atom->get_parent_netlist();
}

CDB_ATOM_NODE *AMM_ATOM_MOD_UTILITY::create_atom(uint16_t atom_type, int output_port_type, HDB_INSTANCE_NAME *name,
                                                 CDB_ATOM_NETLIST *netlist)
{
    // All refusals come before anything is created, so a null result leaves the netlist and the
    // counter unchanged. The name lookup prevents a second atom of the same name.
    if (!netlist || !name || netlist->find_atom(name) || atom_type == CDB_ATOM_TYPE::BLACKBOX)
        return nullptr;
    CDB_ATOM_NODE *a = netlist->create_atom(atom_type, name);
    CDB_ATOM_OTERM *o = a->create_oterm(output_port_type);
    o->set_instance_name(name);
    // A register gets its clock and data inputs at once, still without a source; other types start
    // with the output only.
    if (a->is_ff()) {
        a->create_iterm(DB_IPORT_CLK);
        a->create_iterm(DB_IPORT_D);
    }
    ++m_created;
    return a;
}

CDB_ATOM_NODE *AMM_ATOM_MOD_UTILITY::create_atom(uint16_t atom_type, ZSYM output_port, HDB_INSTANCE_NAME *name,
                                                 CDB_ATOM_NETLIST *netlist)
{
    DB_OUTPUT_PORT_TYPE port = dsym_symbol_to_output_port(output_port);
    // Checked before delegating, because the maximum marks a symbol that names no output port.
    if (port == DB_OUTPUT_PORT_TYPE_MAX)
        return nullptr;
    return create_atom(atom_type, static_cast<int>(port), name, netlist);
}

bool AMM_ATOM_MOD_UTILITY::duplicate_atom(CDB_ATOM_NODE *atom, CDB_ATOM_NODE **out, int)
{
    // Cleared before any check, so a failed call never leaves an old pointer in *out.
    if (out)
        *out = nullptr;
    if (!check_modifiable(atom) || atom->is_box() || atom->is_hier_port())
        return false;
    CDB_ATOM_NETLIST *nl = atom->get_parent_netlist();
    HDB_INSTANCE_NAME *base = atom->get_instance_name();
    // An atom without a name gets one made from its id under the name root: atom 12 becomes
    // "atom12~dup".
    HDB_INSTANCE_NAME *name = base ? base->create_synthesized_name("~dup", false, true)
                                   : nl->get_name_root()->get_or_create_child("atom" + std::to_string(atom->get_id()) + "~dup");
    CDB_ATOM_NODE *d = nl->create_atom(atom->get_atom_type(), name);
    d->set_kind(atom->get_primitive_kind());
    d->set_model_name(atom->get_model_name());
    d->set_lut_mask(atom->get_lut_mask());
    d->set_power_up(atom->get_power_up());
    d->set_ff_enabled(atom->is_ff_enabled());
    d->set_pass_through(atom->is_pass_through());
    // Only legal bits are carried over, and each is made legal on the copy before its value is
    // set.
    for (int b = 0; b < CDB_ATOM_BIT_COUNT; ++b)
        if (atom->bit_is_legal(b)) {
            d->make_bit_legal(b);
            d->set_bit(b, atom->test_bit(b));
        }
    // Tested first so that ram_info() is called on the copy only when the original has RAM data.
    if (const CDB_RAM_INFO *ri = atom->get_ram_info())
        d->ram_info() = *ri;
    for (const auto &kv : atom->params())
        d->set_param(kv.first, kv.second);
    for (const auto &kv : atom->source_attributes())
        d->set_source_attribute(kv.first, kv.second);
    for (const CDB_ATOM_ITERM *t : atom->iterms()) {
        CDB_ATOM_ITERM *c = d->create_iterm(t->get_port_type(), t->get_literal_index());
        c->set_pin_name(t->get_pin_name());
        c->set_inverted(t->is_inverted());
        c->set_global(t->is_global());
        // A driven input joins the net of the original's input, and a tied one gets the same
        // constant and tie name. An input with neither stays open. The outputs made below get no
        // fanout here; move_iterms can shift loads over to them.
        if (CDB_ATOM_OTERM *src = t->get_source())
            src->insert_fanout(c);
        else if (t->is_vcc_or_gnd())
            c->tie(t->is_vcc() ? CDB_TIE_VCC : CDB_TIE_GND, t->get_tie_net_name());
    }
    for (const CDB_ATOM_OTERM *o : atom->oterms()) {
        CDB_ATOM_OTERM *c = d->create_oterm(o->get_port_type(), o->get_literal_index());
        c->set_pin_name(o->get_pin_name());
        // The preferred output takes the copy's own name, so atom and output agree. Other named
        // outputs get a derived name, and an unnamed output stays unnamed.
        c->set_instance_name(o == atom->get_preferred_oterm() ? name
                             : o->get_instance_name()
                                 ? o->get_instance_name()->create_synthesized_name("~dup", false, true)
                                 : nullptr);
    }
    ++m_created;
    if (out)
        *out = d;
    return true;
}

bool AMM_ATOM_MOD_UTILITY::delete_atoms(const std::vector<CDB_ATOM_NODE *> &atoms)
{
    // The whole list is checked before the first deletion, so a refusal leaves the netlist
    // untouched.
    for (auto *a : atoms)
        if (!check_modifiable(a))
            return false;
    // The list must not name an atom twice, since the second entry would reach an atom already
    // deleted. The caller's pointers are of no use afterwards.
    for (auto *a : atoms) {
        a->get_parent_netlist()->delete_atom(a);
        ++m_deleted;
    }
    return true;
}

bool AMM_ATOM_MOD_UTILITY::change_iterm_source(CDB_ATOM_ITERM *iterm, CDB_ATOM_OTERM *new_source)
{
    if (!iterm || !check_modifiable(iterm->get_atom()))
        return false;
    // A null source means disconnect. An input that has no source already counts as success.
    if (!new_source) {
        if (CDB_ATOM_OTERM *old = iterm->get_source())
            old->delete_fanout(iterm);
        return true;
    }
    // Source and input must sit in the same netlist; a connection across netlists is refused.
    if (new_source->get_atom()->get_parent_netlist() != iterm->get_atom()->get_parent_netlist())
        return false;
    // Returning here spares an input that is already in place from being inserted again.
    if (iterm->get_source() == new_source)
        return true;
    return new_source->insert_fanout(iterm);
}

bool AMM_ATOM_MOD_UTILITY::move_iterms(const std::vector<CDB_ATOM_ITERM *> &iterms, CDB_ATOM_OTERM *old_source,
                                       CDB_ATOM_OTERM *new_source, int)
{
    // Unlike in change_iterm_source, a null new source is an error here and not a request to
    // disconnect.
    if (!new_source)
        return false;
    // Every input is checked before the first is moved, so one that is null, has another source or
    // sits in another netlist makes the call fail with nothing changed. A null old_source selects
    // inputs without a source.
    for (auto *t : iterms)
        if (!t || t->get_source() != old_source ||
            t->get_atom()->get_parent_netlist() != new_source->get_atom()->get_parent_netlist())
            return false;
    for (auto *t : iterms)
        if (t->get_source() != new_source)
            new_source->insert_fanout(t);
    return true;
}

bool AMM_ATOM_MOD_UTILITY::move_iterm_to_atom(CDB_ATOM_ITERM *iterm, CDB_ATOM_NODE *atom)
{
    if (!iterm || !atom)
        return false;
    // If the atom has no preferred output, the null passed on disconnects the input.
    return change_iterm_source(iterm, atom->get_preferred_oterm());
}

bool AMM_ATOM_MOD_UTILITY::connect(CDB_ATOM_ITERM *iterm, CDB_ATOM_OTERM *oterm, int)
{
    // The test for a null output is needed because change_iterm_source would take it as a request
    // to disconnect.
    if (!iterm || !oterm)
        return false;
    return change_iterm_source(iterm, oterm);
}

bool AMM_ATOM_MOD_UTILITY::connect(CDB_ATOM_NODE *from, int output_port, CDB_ATOM_NODE *to, int input_port)
{
    if (!from || !to || !check_modifiable(to))
        return false;
    // The output is looked up before the input is created, so a missing output port leaves no
    // stray input on the target atom.
    CDB_ATOM_OTERM *o = from->get_output_term_by_type(output_port);
    if (!o)
        return false;
    return connect(to->create_iterm(input_port), o);
}
