// Atom manager: carries the final result of a run into the host's atom netlist. Resolution fills
// its per-slot conversion store (add_convert_info, set_slot_non_reg, replace_convert_info,
// replace_reg_convert_info); at the end of a successful run the post-retime step calls
// apply_changes_to_atom_netlist once. The write-back then, in a fixed order, turns routing
// elements into register atoms (walking the routing trees of the routing database), puts
// registers in front of input terms, bypasses, enables and extends flip-flops, adds registers
// behind logic cells at free flip-flop sites, renames the registers that changed role and, with
// verification output on, writes the equivalence checker's run script and register map.
// The flow state owns one for the run.
//
// Files: rtm_atom_mgr.cpp (data, store, driver), rtm_atom_mgr_edit.cpp (editing and naming),
// rtm_atom_mgr_regs.cpp (register atoms from entries), rtm_atom_mgr_classify.cpp (test modes and
// slot classification), rtm_atom_mgr_ffs.cpp (flip-flops and free flip-flops),
// rtm_atom_mgr_res.cpp (routing elements), rtm_atom_mgr_walk.cpp (routing-tree walk),
// rtm_atom_mgr_names.cpp (final names and verification files).
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "h/ztl_hash_lite_sys.h"
#include "h/ztl_hash_set_lite_sys.h"
#include "host/flow/ffv/ffv_early_retime.h"
#include "device/rtm_hipi_slot.h"
#include "netlist/rtm_rnl_netlist.h"
#include "tdb/rtm_hipi_convert.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class CDB_RE_ROUTING;
class CDB_RE_ROUTING_MODIFIER;
class CGA_INTERFACE;
class HDB_INSTANCE_NAME;
class NVD_RTM_DATABASE;
class RTM_ADD_PIPELINING_GROUP_MAP;
class RTM_FLOW_STATE;
class TDB_NETLIST;
class A2C_INTERFACE;
class AMM_ATOM_MOD_UTILITY;

// The conversion entries of one slot, one per register it holds afterwards (or one non-register).
using HIPI_CONVERT_ENTRY_VEC = std::vector<HIPI_CONVERT_ENTRY>;

// One pending name change: the register and the suffix to add to its name.
struct RTM_NAME_SUFFIX {
    CDB_ATOM_NODE *atom = nullptr;
    std::string suffix;
};

class RTM_ATOM_MGR
{
public:
    explicit RTM_ATOM_MGR(RTM_FLOW_STATE *flow_state);
    ~RTM_ATOM_MGR();
    RTM_ATOM_MGR(const RTM_ATOM_MGR &) = delete;
    RTM_ATOM_MGR &operator=(const RTM_ATOM_MGR &) = delete;

    // ---- the conversion store (filled by resolution)

    // Appends the entry to the slot's vector; a vector longer than the slot's dual-graph edge
    // capacity is an internal error (not checked for the first entry, in early retiming, in
    // checkpoint mode or with more than one base register per node).
    void add_convert_info(const RTM_HIPI_SLOT &slot, const HIPI_CONVERT_ENTRY &entry);
    // The single entry of the slot becomes a non-register.
    void set_slot_non_reg(const RTM_HIPI_SLOT &slot);
    // The single entry of the slot is overwritten (replace_reg_convert_info: it must be a register).
    void replace_convert_info(const RTM_HIPI_SLOT &slot, const HIPI_CONVERT_ENTRY &entry);
    void replace_reg_convert_info(const RTM_HIPI_SLOT &slot, const HIPI_CONVERT_ENTRY &entry);
    // Empties every per-resolution collection (store, classification, names, changed and created
    // atoms, relations); the counters stay.
    void clear();

    // ---- the write-back

    // Writes the run's result into the atom netlist; nvd_db (or null) receives the name records
    // of new registers. Failures are internal errors.
    void apply_changes_to_atom_netlist(NVD_RTM_DATABASE **nvd_db);
    // The first verification file (RTM_ENABLE_ONESPIN_FV) the write-back could not write, with the
    // system's reason; empty when all were written. The run that made it fails.
    const std::string &get_fv_file_error() const { return m_fv_file_error; }

    // ---- queries

    std::vector<CDB_ATOM_NODE *> get_changed_ff_atoms_sorted() const;
    std::vector<CDB_ATOM_NODE *> get_changed_ff_atoms() const { return get_changed_ff_atoms_sorted(); }
    std::vector<CDB_ATOM_NODE *> get_created_atoms_sorted() const;
    // Modifiable, RTM_SUPPORT_ADD_PIPELINING on, and a positive add-pipelining assignment.
    bool rtm_atom_has_add_pipelining(const CDB_ATOM_NODE *atom) const;
    // The instance name of the register created for a keeper node of that name, when it differs.
    bool get_new_instance_name(std::string name, HDB_INSTANCE_NAME **out) const;

    // ---- atom editing and naming

    bool bypass_ff(CDB_ATOM_NODE *ff_node);
    bool reconnect_iterms_to_oterm(const std::vector<CDB_ATOM_ITERM *> &iterms, CDB_ATOM_OTERM *new_oterm);
    CDB_ATOM_NODE *create_atom(CDB_ATOM_NODE *template_atom, HDB_INSTANCE_NAME *name, int atom_type, int port_type);
    CDB_ATOM_NODE *create_atom_with_suffix(CDB_ATOM_NODE *template_atom, const std::string &ext, int atom_type,
                                           int port_type);
    HDB_INSTANCE_NAME *make_synthesized_name(HDB_INSTANCE_NAME *iname, const char *ext);
    // The slot's atom and keeper site. A routing element whose timing node a conversion removed
    // (or that the engine netlist alone holds) has no atom: the caller's atom of the net stands in.
    std::pair<CDB_ATOM_NODE *, RNL_NODE> get_slot_atom_and_keeper(const RTM_HIPI_SLOT &slot,
                                                                  CDB_ATOM_NODE *net_atom = nullptr) const;
    static std::string verilog_name(const HDB_INSTANCE_NAME *iname);
    static std::string verilog_name_of_atom(const CDB_ATOM_NODE *atom);
    std::string verilog_name_of_oterm(const CDB_ATOM_OTERM *oterm, bool use_current_name) const;
    static std::string fv_oterm_suffix(const CDB_ATOM_OTERM *oterm, bool short_q);
    // Text safe inside a double-quoted Tcl word.
    static std::string tcl_escape(const std::string &text);
    // Text safe as a bare Tcl word (also blanks, ';' and control characters escaped).
    static std::string tcl_escape_word(const std::string &text);

    // ---- register atoms from conversion entries

    CDB_ATOM_NODE *create_ff_for_convert_entry(const std::vector<CDB_ATOM_ITERM *> &iterms, int32_t gid,
                                               const HIPI_CONVERT_ENTRY &entry, CDB_ATOM_NODE *atom,
                                               const std::string &name, const RTM_HIPI_SLOT &slot,
                                               NVD_RTM_DATABASE **nvd_db, int index, bool duplicate);
    CDB_ATOM_OTERM *insert_ff_atoms_at_iterm(CDB_ATOM_ITERM *iterm, int32_t gid, const RTM_HIPI_SLOT &slot,
                                             CDB_ATOM_NODE *atom, const std::string &name, NVD_RTM_DATABASE **nvd_db);
    std::pair<CDB_ATOM_OTERM *, CDB_ATOM_NODE *> make_re_registers(std::vector<CDB_ATOM_ITERM *> &last_iterms,
                                                                   int32_t gid, const RTM_HIPI_SLOT &slot,
                                                                   CDB_ATOM_NODE *atom, const std::string &name,
                                                                   NVD_RTM_DATABASE **nvd_db, bool duplicate);
    // The timing nodes the conversion made for a slot's register (register, clock, data and
    // output node, naming no atom) stand for the register atom made for the slot afterwards.
    void link_slot_timing_nodes(const RTM_HIPI_SLOT &slot, CDB_ATOM_NODE *ff);
    void iterm_to_ff_promotion(NVD_RTM_DATABASE **nvd_db);
    void apply_ff_convert_info(CDB_ATOM_NODE *ff, const HIPI_CONVERT_ENTRY &entry);
    void get_preserved_name_suffix(CDB_ATOM_NODE *atom, RNL_NODE keeper_node, std::string &out_name);
    bool remove_ff_atom(CDB_ATOM_NODE *ff, CDB_RE_ROUTING_MODIFIER *routing_modifier);
    void connect_oterm_to_iterm(CDB_ATOM_OTERM *oterm, CDB_ATOM_ITERM *iterm);
    static void copy_atom_mappings(const CDB_ATOM_NODE *source_ff, CDB_ATOM_NODE *dest_ff, A2C_INTERFACE *a2c);
    static void copy_routing_sinks(const CDB_ATOM_NODE *source_ff, CDB_ATOM_NODE *dest_ff, bool &routing_change,
                                   CDB_RE_ROUTING *routing);
    static void collect_fanouts_through_hipi_regs(const CDB_ATOM_OTERM *oterm, std::vector<CDB_ATOM_ITERM *> &out);

    // ---- test modes and slot classification

    std::set<std::string> read_rtm_mod_file(bool bypass_mode) const;
    void make_all_hipi_registers();
    void make_all_non_hipi_bypassed();
    void classify_convert_slots();

    // ---- flip-flops and free flip-flops

    void handle_ffs(NVD_RTM_DATABASE **nvd_db, CDB_RE_ROUTING_MODIFIER *routing_modifier);
    CDB_ATOM_OTERM *create_coplaced_qfbk(CDB_ATOM_NODE *ff_node, AMM_ATOM_MOD_UTILITY *amu, A2C_INTERFACE *a2c,
                                         CDB_RE_ROUTING_MODIFIER *routing_modifier);
    void handle_add_pipelining_node(CDB_ATOM_NODE *atom, HIPI_CONVERT_ENTRY_VEC &entries, bool bypass);
    void handle_free_ffs(NVD_RTM_DATABASE **nvd_db, CDB_RE_ROUTING_MODIFIER *routing_modifier);

    // ---- routing elements

    void handle_res_for_early_rtm(NVD_RTM_DATABASE **nvd_db);
    int count_expected_re_registers();
    int promote_res_before_iterm(NVD_RTM_DATABASE **nvd_db, CDB_ATOM_ITERM *iterm);
    void handle_routing_res(NVD_RTM_DATABASE **nvd_db, CDB_RE_ROUTING_MODIFIER *routing_modifier);
    void handle_lab_hipis(NVD_RTM_DATABASE **nvd_db, CDB_RE_ROUTING_MODIFIER *routing_modifier);
    void collect_lab_hipi_iterms(int32_t gid, RNL_NODE anchor_node, std::vector<CDB_ATOM_ITERM *> &iterms,
                                 std::string &name_ext, CDB_ATOM_NODE *&base_atom);
    void collect_iterm_fanouts(RNL_NODE node, std::vector<CDB_ATOM_ITERM *> &iterms, bool &hit) const;
    // A pre-placed routing register that becomes a wire: bypassed in a Fast Forward compile run that
    // forces the EA flow, otherwise removed and forgotten by the slot manager.
    void remove_hipi_register(CDB_ATOM_NODE *atom, CDB_RE_ROUTING_MODIFIER *routing_modifier);

    // ---- routing-tree walk

    // Routing gid -> the output that now drives the routing tree below it.
    using HANDLED_RES = ZTL_HASH_LITE<uint32_t, CDB_ATOM_OTERM *>;
    void promote_routing_res_for_iterm(CDB_ATOM_ITERM *iterm, CDB_ATOM_OTERM *root_oterm, int root_node_id,
                                       HANDLED_RES &handled_res, ZTL_HASH_SET_LITE<uint32_t> &pending_gids,
                                       ZTL_HASH_SET_LITE<CDB_ATOM_NODE *> &demoted_regs, NVD_RTM_DATABASE **nvd_db,
                                       std::vector<uint32_t> &current_re_gid_path);
    void check_iterm_routing_path(CDB_ATOM_ITERM *iterm, CDB_ATOM_OTERM *root_oterm, int root_node_id,
                                  const HANDLED_RES &handled_res);
    static void record_re_gid_path(HANDLED_RES &handled_res, std::vector<uint32_t> &current_re_gid_path,
                                   CDB_ATOM_OTERM *oterm);
    void trace_back_from_placeholders(std::vector<CDB_ATOM_ITERM *> &iterms) const;
    CDB_ATOM_ITERM *trace_back_iterm_from_placeholder(CDB_ATOM_ITERM *iterm) const;
    CDB_ATOM_ITERM *trace_back_from_pre_placed(CDB_ATOM_ITERM *iterm, int32_t gid) const;

    // ---- final names and verification outputs

    void update_register_names();
    void rename_ff_with_suffix(CDB_ATOM_NODE *ff_node, const std::string &suffix);
    void write_equivalence_script();
    void write_reg_mappings();
    void write_all_relations();
    void write_relations(const std::vector<RTM_OTERM_MAP_PAIR> &records, int r);
    static bool is_live_oterm(const CDB_ATOM_OTERM *oterm);

    // The host timing netlist of the run (through the slot manager's view).
    TDB_NETLIST *get_tdb_netlist() const;

    // ---- members, in declaration order

    RTM_FLOW_STATE *m_flow_state;
    CDB_ATOM_NETLIST *m_atom_netlist = nullptr;
    std::ostream *m_hint_file = nullptr;
    CGA_INTERFACE *m_cga_interface = nullptr;
    ZTL_HASH_LITE<uint32_t, int32_t> m_routing_gid_to_slot_hash;
    ZTL_HASH_LITE<uint32_t, int32_t> m_lab_gid_to_slot_hash;
    ZTL_HASH_LITE<std::string, HDB_INSTANCE_NAME *> m_new_name_by_old_name;
    std::vector<int32_t> m_ff_slots;
    std::vector<int32_t> m_free_ff_slots;
    ZTL_HASH_SET_LITE<CDB_ATOM_NODE *> m_ff_ce_loops;
    ZTL_HASH_SET_LITE<CDB_ATOM_NODE *> m_ff_qfbks;
    std::vector<int32_t> m_iterm_slots;
    int32_t m_obfuscated_name_count = 0;
    ZTL_HASH_LITE<uint32_t, HIPI_CONVERT_ENTRY_VEC> m_slot_to_convert_info_vec_hash;
    RTM_FV_HINT_MAP m_fv_hint_map;
    std::string m_verification_dir;
    std::vector<RTM_NAME_SUFFIX> m_name_suffixes;
    ZTL_HASH_SET_LITE<CDB_ATOM_NODE *> m_changed_ff_atoms;
    ZTL_HASH_SET_LITE<CDB_ATOM_NODE *> m_created_atoms;
    ZTL_HASH_LITE<CDB_ATOM_OTERM *, HDB_INSTANCE_NAME *> m_golden_oterm_names;
    uint32_t m_num_preserved_names = 0;
    uint32_t m_num_hipi_regs_created = 0;
    uint32_t m_num_carry_chain_hipis = 0;
    bool m_onespin_legacy = false;
    uint32_t m_num_created_ffs = 0;
    uint32_t m_num_created_luts = 0;
    uint32_t m_num_created_unknown = 0;
    uint32_t m_num_deleted_atoms = 0;

private:
    // The kind of run, taken at construction (the destructor runs while the flow state goes).
    bool m_early_at_construction = false;
    std::string m_fv_file_error;
    // Posts the error of a verification file that could not be written and keeps the first.
    void report_fv_file_error(const std::string &full_path, const std::string &error);
};

// The remaining depth of an add-pipelining group's register: the group's depth minus ignored.
// False when the group or the register is not in the record.
bool rtm_add_pipelining_set_remaining_depth(RTM_ADD_PIPELINING_GROUP_MAP &groups, const std::string &group_name,
                                            CDB_ATOM_NODE *atom, int32_t ignored);

// Every timing node whose atom is not in the atom netlist (any more) loses its atom and cell.
void clear_dangling_cell_id_references(TDB_NETLIST *tdb_netlist);

// A register of a routing element: marked as one (and on a routing element when placed), or a
// register placed on a routing element whatever its mark (the write-back makes its registers with
// the LAB register's kind when RTM_CREATE_NEW_FF_ATOM_AS_HIPI_TYPE is off).
bool rtm_is_routing_element_register(const CDB_ATOM_NODE *atom);
