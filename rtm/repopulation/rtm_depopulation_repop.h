// Repopulation: puts every routing register (a flip-flop that depopulation marked) on a routing
// element of the route tree of the net it sits on. One route tree at a time: walking up from each
// sink, each register of the sink's chain gets the nearest element that may legally hold it; a
// top-down pass merges duplicate assignments and finds conflicts; a final pass checks every
// sink's path against its chain. The result is a list of {register, route-tree element} records
// that the atom modification (rtm_depopulation_atom_mod.h) applies to the netlist.
//
// The object also holds the legality test of a slot (capacity, then the routing-register legality
// manager's clock rule), the per-register location requirements and the registers already placed
// before the trees are solved (pass-through registers: carry-chain and user-placed registers).
// Used by the atom modification's repopulation and the engine object's stage repopulations.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "h/ztl_hash_lite_sys.h"
#include "h/ztl_hash_set_lite_sys.h"

class CMP_FACADE;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
class CDB_CHIP_DB_ENTRY;
class CDB_RE_ROUTING;
class CDB_RE_ROUTING_MODIFIER;
class AMM_ATOM_MOD_UTILITY;
class DYGR_DIE_INFO;
class LCHIP_HIPI_MANAGER;
class RTM_NODE_CAPACITY;
class RTM_ZSF;
namespace HIPI {
class UTIL;
}

// Periphery register -> gid of the route of its periphery port (the start of the dedicated search).
using RTM_REPOP_CANDIDATE_MAP = std::map<CDB_ATOM_NODE *, uint32_t>;

struct RTM_REPOP_ASSIGNMENT {
    CDB_ATOM_NODE *atom = nullptr;
    uint32_t element = 0;
};

class RTM_REPOPULATION
{
public:
    RTM_REPOPULATION(CDB_ATOM_NETLIST *atom_netlist, CDB_CHIP_DB_ENTRY *chip_db_entry, CMP_FACADE *facade,
                     bool init_manager);
    ~RTM_REPOPULATION();
    RTM_REPOPULATION(const RTM_REPOPULATION &) = delete;
    RTM_REPOPULATION &operator=(const RTM_REPOPULATION &) = delete;

    bool repopulate();
    bool solve_tree(const CDB_ATOM_OTERM *driver);
    bool is_pass_through_atom(const CDB_ATOM_NODE *atom) const;
    CDB_ATOM_NODE *resolve_pass_through_atom(CDB_ATOM_NODE *atom) const;

    // ---- legality and fixed locations
    bool is_location_legal(uint32_t gid, CDB_ATOM_NODE *atom, bool check_region_constraints);
    bool can_assign_gid(uint32_t gid, CDB_ATOM_NODE *atom, bool check_region_constraints);
    void place_hipi(uint32_t gid, CDB_ATOM_NODE *atom, bool check_region_constraints);
    // False when the requirement cannot be met (nothing is posted: the caller knows whose it is).
    bool add_location_requirement(CDB_ATOM_NODE *atom, uint32_t gid, bool force);
    void apply_hipi_location_assignments();
    bool place_carry_chain_hipi(CDB_ATOM_NODE *reg, const DYGR_DIE_INFO *die);

    // ---- dedicated repopulation of periphery registers (rtm_dedicated_repop.cpp)
    // Places each register on the nearest legal routing-register gid from its periphery port's
    // gid: forward over fan-outs (periphery to core), backward over fan-ins (core to periphery).
    // False when a register found no routing-register gid at all: it is then left to the tree
    // solve like an ordinary routing register (see the .cpp).
    bool dedicated_p2c_repopulate(const std::vector<CDB_ATOM_NODE *> &regs,
                                  const RTM_REPOP_CANDIDATE_MAP &candidate_to_top_level_port_route_id_map, bool forward);
    void dedicated_uib_esram_repopulate(std::vector<CDB_ATOM_NODE *> &out, const std::vector<CDB_ATOM_NODE *> &regs,
                                        CDB_RE_ROUTING_MODIFIER *modifier);
    CDB_ATOM_NODE *insert_dedicated_copy(CDB_ATOM_NODE *reg, AMM_ATOM_MOD_UTILITY *amu);
    void add_p2c_c2p_location_requirements(const std::vector<CDB_ATOM_NODE *> &regs, bool p2c);
    void final_stage_uib_esram_repopulate();

    // ---- stage repopulations (rtm_stage_repop.cpp)
    bool repopulate_carry_chain_hipis();
    bool repopulate_lutram_hipis();
    std::vector<CDB_ATOM_NODE *> repopulate_floating_leim_hipis();
    bool p2c_first_stage();
    // Each periphery register's port gid: a P2C register's driving periphery output, a C2P
    // register's first periphery fan-out.
    RTM_REPOP_CANDIDATE_MAP periphery_port_map(const std::vector<CDB_ATOM_NODE *> &regs, bool p2c) const;
    // Places the register on the nearest routing register upstream of the input's device port that
    // is legal for it; false (nothing placed) when there is none.
    bool place_at_closest_hipi(CDB_ATOM_NODE *reg, const CDB_ATOM_ITERM *iterm);
    // The nearest routing-register gid upstream of a gid (the gid itself included) that takes
    // accepts, when given; -1 when none.
    int64_t find_closest_hipi_upstream(uint32_t gid, const std::function<bool(uint32_t)> &takes = {}) const;

    const std::vector<RTM_REPOP_ASSIGNMENT> &get_assignments() const { return m_hipi_assignments; }
    // The routing registers of the tree that failed (empty after a success).
    const std::vector<CDB_ATOM_NODE *> &get_failed_tree_registers() const { return m_failed_tree_registers; }
    // The routing registers whose location assignment cannot be met (their messages are posted).
    const std::vector<CDB_ATOM_NODE *> &get_refused_registers() const { return m_refused_registers; }
    LCHIP_HIPI_MANAGER *get_lchip_mgr() const { return m_lchip_mgr.get(); }
    bool uses_clock_legality() const { return m_clock_legality; }
    bool uses_router_assignments() const { return m_use_router_assignments; }
    int get_clock_acquire_failures() const { return m_clock_acquire_failures; }

private:
    using ATOM_LIST = std::vector<CDB_ATOM_NODE *>;
    using SOLUTION = ZTL_HASH_LITE<int, ATOM_LIST>;

    void collect_fanout_leaves(const CDB_ATOM_OTERM *oterm, std::vector<CDB_ATOM_ITERM *> &leaves) const;
    void collect_required_hipis(const CDB_ATOM_OTERM *driver);
    bool initial_assignment();
    bool assign_to_routing_element(int &current, CDB_ATOM_NODE *atom);
    bool forward_resolution(int element, ATOM_LIST ancestors);
    bool resolve_element_atoms(ATOM_LIST &entry, const ATOM_LIST &ancestors, uint32_t gid);
    void echo_element_assignment(uint32_t gid, const ATOM_LIST &entry, bool ok);
    bool final_backward_check();
    bool check_iterm_solution(CDB_ATOM_ITERM *leaf, const ATOM_LIST &required);
    int leaf_start_element(CDB_ATOM_ITERM *leaf, bool &on_lab_site) const;
    // Adds the periphery slot as the register's location requirement when it is legal for it.
    bool require_if_legal(CDB_ATOM_NODE *reg, uint32_t gid);
    // The routing element kind of a gid (0 when the die has no element for it).
    int routing_element_kind(uint32_t gid) const;

    CDB_ATOM_NETLIST *m_atom_netlist;
    CDB_CHIP_DB_ENTRY *m_chip_db_entry;
    CMP_FACADE *m_facade;
    const DYGR_DIE_INFO *m_die_info = nullptr;
    std::unique_ptr<RTM_ZSF> m_zsf;
    std::unique_ptr<RTM_NODE_CAPACITY> m_node_capacity;
    std::unique_ptr<HIPI::UTIL> m_hipi_util_sys;
    CDB_RE_ROUTING *m_routing = nullptr;
    std::unique_ptr<std::ofstream> m_echo_stream;
    std::vector<RTM_REPOP_ASSIGNMENT> m_hipi_assignments;
    ZTL_HASH_LITE<CDB_ATOM_NODE *, std::vector<uint32_t>> m_location_requirements;
    ZTL_HASH_SET_LITE<const CDB_ATOM_NODE *> m_pass_through_atoms;
    bool m_clock_legality = true;
    std::unique_ptr<LCHIP_HIPI_MANAGER> m_lchip_mgr;
    int m_clock_acquire_failures = 0;
    bool m_use_router_assignments = false;

    // The tree being solved.
    ZTL_HASH_LITE<CDB_ATOM_ITERM *, ATOM_LIST> m_required;
    std::vector<CDB_ATOM_ITERM *> m_leaves;
    SOLUTION m_solution;
    ATOM_LIST m_failed_tree_registers;
    ATOM_LIST m_refused_registers; // registers whose location assignment cannot be met
};

// Periphery registers (atom metadata "P2C_HIPI" of "P2C", respectively "C2P").
bool rtm_is_p2c_hipi_candidate(const CDB_ATOM_NODE *atom);
bool rtm_is_c2p_hipi_candidate(const CDB_ATOM_NODE *atom);
// The gid of the device port where an atom's term meets the routing (its single port mapping);
// -1 (with a debug line) for a term with no or several mappings.
int64_t rtm_top_level_port_gid_of_iterm(const CDB_ATOM_NODE *atom, const CDB_ATOM_ITERM *iterm);
int64_t rtm_top_level_port_gid_of_oterm(const CDB_ATOM_NODE *atom, const CDB_ATOM_OTERM *oterm);
// Dedicated search order: a before b when a has more fan-outs that are useful routing.
bool rtm_compare_gids_by_useful_fanouts(uint32_t a, uint32_t b);
// The user's routing-register location assignment of an output instance name (in the settings of
// the current compile, or of the settings reader given).
bool rtm_get_hipi_location_assignment(const class HDB_INSTANCE_NAME *name, std::string &out);
bool rtm_get_hipi_location_assignment(const RTM_ZSF &zsf, const class HDB_INSTANCE_NAME *name, std::string &out);
