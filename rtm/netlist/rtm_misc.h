// Atom and terminal predicates: the small questions the whole engine asks about atoms and their
// input and output terms (is this a LAB register, is this input a clock, does this register have
// a clock enable, did the user lock this atom against retiming), answered the same way
// everywhere. Stateless free functions over the host atom netlist; connectivity queries walk
// through the hierarchy (traversal mode 1). Also the type-name record that keys the engine's
// traits on atoms. Used by the block internals, must-register rules, mismatch search and repair,
// the dual-graph builder and the constraint builders.
#pragma once

#include <cstdint>
#include <string>

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
class HDB_INSTANCE_NAME;
class TDB_NODE;
class TDB_NETLIST;
class A2C_INTERFACE;
class AMM_ATOM_MOD_MANAGER;
namespace DTRAIT {
struct TRAIT_DEF;
}

// ---- register and atom-kind predicates (false for a null atom unless said otherwise)
bool rtm_atom_is_lab_ff(const CDB_ATOM_NODE *atom);
bool rtm_atom_is_lab_or_hipi_ff(const CDB_ATOM_NODE *atom);
// The atom must not be null.
bool rtm_atom_is_reg_or_block(const CDB_ATOM_NODE *atom);
bool rtm_atom_type_is_248_or_95(const CDB_ATOM_NODE *atom);
bool rtm_lcell_has_bit_55(const CDB_ATOM_NODE *atom);
bool rtm_atom_has_connected_oterm(const CDB_ATOM_NODE *atom);
bool rtm_oterm_is_connected(const CDB_ATOM_OTERM *oterm);
bool rtm_ff_feeds_only_lutrams(const CDB_ATOM_NODE *atom);
bool rtm_is_hipi_reg_with_single_lcell_fanout(const CDB_ATOM_NODE *atom);
bool rtm_is_hipi_reg_with_single_lutram_fanout(const CDB_ATOM_NODE *atom);

// ---- register controls (the atom must be a register)
bool rtm_ff_has_clock_enable(const CDB_ATOM_NODE *atom);
bool rtm_ff_has_sync_clear_or_load(const CDB_ATOM_NODE *atom);
bool rtm_atom_has_async_control(const CDB_ATOM_NODE *atom);

// ---- input terms
bool rtm_is_async_clear_iterm(const CDB_ATOM_ITERM *iterm);
bool rtm_is_clock_or_async_iterm(const CDB_ATOM_ITERM *iterm);
bool rtm_is_lcell_carry_iterm(const CDB_ATOM_ITERM *iterm);
bool rtm_is_plain_data_iterm(const CDB_ATOM_ITERM *iterm);
bool rtm_iterm_source_has_non_constant_fanin(const CDB_ATOM_ITERM *iterm);
bool rtm_atom_input_is_connected(const CDB_ATOM_NODE *atom, int port_type);
bool rtm_atom_output_has_fanout(const CDB_ATOM_NODE *atom, int port_type);

// ---- atom metadata, host singletons and names
bool rtm_atom_is_retimer_no_touch(const CDB_ATOM_NODE *atom);
bool rtm_atom_is_p2c_hipi(const CDB_ATOM_NODE *atom);
void rtm_set_atom_retimer_no_touch(CDB_ATOM_NODE *atom);
// Sets the atom's "RETIMER_NO_TOUCH" metadata to "LOCKED" (the same as rtm_set_atom_retimer_no_touch).
inline void rtm_set_retimer_no_touch_locked(CDB_ATOM_NODE *atom) { rtm_set_atom_retimer_no_touch(atom); }
A2C_INTERFACE *rtm_get_or_create_a2c_interface();
AMM_ATOM_MOD_MANAGER *rtm_get_or_create_atom_mod_manager(CDB_ATOM_NETLIST *netlist, bool restart);
// Boolean attribute 240 of the atom through the current compile-attribute interface.
bool rtm_atom_cga_attribute_240(const CDB_ATOM_NODE *atom);
// (Whether the design has a partial-reconfiguration partition: rtm_design_has_pr_partition of
// rtm_cfg_host.h.)
// The trait definition "auto_pipeline" of namespace "rtm" on atoms, made on first use.
const DTRAIT::TRAIT_DEF *rtm_get_auto_pipeline_trait();
// "UNKNOWN" for the maximum primitive type, else a printable name of the primitive type.
std::string rtm_atom_wysiwyg_type_name(const CDB_ATOM_NODE *atom);
// Resolves one level of hierarchy: the output that drives the net a hierarchy port continues.
CDB_ATOM_OTERM *rtm_resolve_hier_oterm(CDB_ATOM_OTERM *oterm);
// The name without the instance levels below the "auto_generated" level nearest the root.
HDB_INSTANCE_NAME *rtm_strip_auto_generated_iname(HDB_INSTANCE_NAME *name);
// The register timing node a register's clock input feeds through its single fan-out edge.
TDB_NODE *rtm_get_ff_keeper_tdb_node(const CDB_ATOM_NODE *atom, const TDB_NETLIST *netlist);

// ---- type names
// {name text, its length, CRC-32 of the text}; keys the engine's traits on host classes.
struct RTM_TYPE_NAME
{
    const char *m_name = nullptr;
    uint32_t m_length = 0;
    uint32_t m_hash = 0;
};
// Standard CRC-32 (reflected IEEE 802.3 polynomial, initial value all ones, final complement);
// 0 for an empty text.
uint32_t rtm_crc32(const char *text, size_t length);
// The name of the host atom class, "class CDB_ATOM_NODE", the same on every compiler.
const RTM_TYPE_NAME &rtm_atom_node_type_name();
