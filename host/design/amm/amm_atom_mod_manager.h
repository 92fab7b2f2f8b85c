// The atom-modification manager: the one gate through which the engine edits the atom netlist.
// It knows, per atom, which modification rules forbid a change (user don't-touch, preserve,
// registers that drive asynchronous signals, ...; a 64-bit flag set), answers the engine's
// "may this atom be modified for kind K with tag T" query, and hands out the atom-modification
// utility (kind 7) that performs the edits: create, duplicate, delete, reconnect. Every edit
// reaches the netlist's observers (the timing netlist's taint manager).
// Used by the engine (don't-touch rules, add-pipelining, atom write-back, depopulation) and by
// the host's compile flow.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/design/cdb/cdb_constants.h"
#include "host/design/cdb/cdb_zsym.h"

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
class HDB_INSTANCE_NAME;

// Flag types of modification rules (bit numbers of an AMM_FLAG_SET).
enum AMM_FLAG : int {
    AMM_FLAG_USER_DONT_TOUCH = 2,
    AMM_FLAG_PRESERVE = 3,
    AMM_FLAG_P2C = 4,
    AMM_FLAG_KEEP = 5,
    AMM_FLAG_SYNCHRONIZATION_REGISTER = 6,
    AMM_FLAG_DONT_RETIME = 8,
    AMM_FLAG_DRIVES_CLOCK = 10,
    AMM_FLAG_LUT_PRESERVE = 25,
    AMM_FLAG_LUT_KEEP = 26,
    AMM_FLAG_LUT_CARRY = 27,
    AMM_FLAG_LUT_SHARED = 28,
    AMM_FLAG_LUTRAM_USER_DONT_TOUCH = 30,
    AMM_FLAG_TRANSITIVE_DRIVES_ASYNC_SIGNALS = 31,
    AMM_FLAG_PARTITION_BOUNDARY = 32,
    AMM_FLAG_READ_ONLY_PARTITION = 35,
    AMM_FLAG_POWER_UP_DONT_CARE_CONFLICT = 37,
    AMM_FLAG_CONSTRAINED = 38,
    AMM_FLAG_P2C_ALT = 39,
    AMM_FLAG_COUNT = 40,
};

// A set of flag types, bit N for flag N.
using AMM_FLAG_SET = uint64_t;

// The modification kind the retimer asks about, and its tag.
constexpr int AMM_MOD_KIND_RETIME = 41;
constexpr const char *AMM_TAG_HIPI = "HIPI";
// The kind of the atom-modification utility (AMM_ATOM_MOD_MANAGER::get_utility).
constexpr int AMM_UTILITY_KIND_ATOM_MOD = 7;

// The text of a flag type ("user don't touch", ...).
const char *amm_flag_text(int flag);

class AMM_ATOM_MOD_MANAGER;

// Edits of the atom netlist. Each returns false (and changes nothing) when the arguments are
// unusable; every change reaches the netlist's observers.
class AMM_ATOM_MOD_UTILITY
{
public:
    explicit AMM_ATOM_MOD_UTILITY(AMM_ATOM_MOD_MANAGER *mgr) : m_mgr(mgr) {}
    virtual ~AMM_ATOM_MOD_UTILITY() = default;

    // A new atom of the atom type in netlist, named name, with its primary output of
    // output_port_type (the register output also gets CLK and D inputs; a LUT cell its four data
    // inputs are made on demand). Null when netlist or name is missing or the name is taken.
    virtual CDB_ATOM_NODE *create_atom(uint16_t atom_type, int output_port_type, HDB_INSTANCE_NAME *name,
                                       CDB_ATOM_NETLIST *netlist);
    // The same, with the output port type given as its symbol (dsym_enum_to_symbol).
    CDB_ATOM_NODE *create_atom(uint16_t atom_type, ZSYM output_port, HDB_INSTANCE_NAME *name, CDB_ATOM_NETLIST *netlist);
    // A copy of atom beside it (same type, settings and input connections; outputs without
    // fanout), named after it with a "~dup" suffix.
    virtual bool duplicate_atom(CDB_ATOM_NODE *atom, CDB_ATOM_NODE **out, int flags = 0);
    // Deletes the atoms (their connections go with them).
    virtual bool delete_atoms(const std::vector<CDB_ATOM_NODE *> &atoms);
    // Drives iterm from new_source (in the same netlist); null disconnects it.
    virtual bool change_iterm_source(CDB_ATOM_ITERM *iterm, CDB_ATOM_OTERM *new_source);
    // Moves the listed input terms, all driven by old_source, to new_source.
    virtual bool move_iterms(const std::vector<CDB_ATOM_ITERM *> &iterms, CDB_ATOM_OTERM *old_source,
                             CDB_ATOM_OTERM *new_source, int flags = 0);
    // Moves iterm to the preferred output of atom.
    virtual bool move_iterm_to_atom(CDB_ATOM_ITERM *iterm, CDB_ATOM_NODE *atom);
    // Connects iterm to oterm (iterm may be driven elsewhere: it is moved).
    virtual bool connect(CDB_ATOM_ITERM *iterm, CDB_ATOM_OTERM *oterm, int flags = 0);
    // Connects the output port of one atom to the input port (index 0) of another, making the
    // input term when the atom has none yet.
    virtual bool connect(CDB_ATOM_NODE *from, int output_port, CDB_ATOM_NODE *to, int input_port);

    // Counters of what this utility did.
    size_t num_created() const { return m_created; }
    size_t num_deleted() const { return m_deleted; }

protected:
    bool check_modifiable(const CDB_ATOM_NODE *atom) const;
    AMM_ATOM_MOD_MANAGER *m_mgr;
    size_t m_created = 0, m_deleted = 0;
};

class AMM_ATOM_MOD_MANAGER
{
public:
    // A rule that forbids a modification: its flag type and text.
    struct RULE
    {
        int flag;
        std::string text;
    };

    // Makes the manager of netlist the process's current one (CUT_UTIL::get_atom_mod_manager);
    // a manager for another netlist is replaced.
    static void create(CDB_ATOM_NETLIST *netlist);
    // The current manager, or null.
    static AMM_ATOM_MOD_MANAGER *get();
    static void destroy();

    CDB_ATOM_NETLIST *get_netlist() const { return m_netlist; }

    // Started state and its mode flag (the restart mode of the engine).
    bool is_started() const { return m_started; }
    bool is_in_mode(bool mode) const { return m_started && m_mode == mode; }
    void start(bool mode);
    void stop();
    // Query mode: answers only, for parallel readers; returns the previous setting.
    bool set_query_mode(bool on);
    bool is_query_mode() const { return m_query_mode; }
    // Enabled state (the engine switches the manager on around its rule queries); returns the
    // previous setting.
    bool set_enabled(bool on);
    bool is_enabled() const { return m_enabled; }

    // Rules: per atom flags, set by assignments and by the flow.
    void add_flag(const CDB_ATOM_NODE *atom, int flag);
    void clear_flags(const CDB_ATOM_NODE *atom);
    AMM_FLAG_SET get_flags(const CDB_ATOM_NODE *atom) const;
    // The rule flags of atom for a modification kind and tag (kind 41 / "HIPI": all flags of the
    // atom; other kinds: none).
    AMM_FLAG_SET get_rules(const CDB_ATOM_NODE *atom, int kind, const char *tag) const;
    // Whether atom may be modified for the kind and tag. When not, flags receives the forbidding
    // flag set and rules (when given) the forbidding rules with their texts. An atom that is not
    // modifiable, or whose netlist is not, is forbidden by the partition rule.
    bool may_modify(const CDB_ATOM_NODE *atom, int kind, const char *tag, AMM_FLAG_SET *flags,
                    std::vector<RULE> *rules = nullptr) const;

    // The utility of a kind (7: the atom-modification utility); null for other kinds.
    AMM_ATOM_MOD_UTILITY *get_utility(int kind, int variant = 0);

private:
    explicit AMM_ATOM_MOD_MANAGER(CDB_ATOM_NETLIST *netlist);
    CDB_ATOM_NETLIST *m_netlist;
    bool m_started = false;
    bool m_mode = false;
    bool m_query_mode = false;
    bool m_enabled = false;
    std::unordered_map<unsigned, AMM_FLAG_SET> m_flags; // by atom id
    AMM_ATOM_MOD_UTILITY m_utility{this};
};
