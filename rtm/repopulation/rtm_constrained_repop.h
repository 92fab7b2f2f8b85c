// Constrained repopulation: the second way of putting routing registers on routing elements,
// used in place of the route-tree solve when RTM_USE_CONSTRAINED_REPOP is on. The user's location
// assignments come first (a routing-register element, or "CARRY_CHAIN_AUTO"), then every other
// routing register takes the nearest legal routing element on the route from its sink toward its
// driver, over the stitched routing network; the locations are written into the atom netlist.
// The same class holds the three passes that copy the user's register constraints (bypass,
// initial state, pulse width) onto the registers.
// The engine object owns one (rtm_flow.cpp); the atom modification calls solve.
#pragma once

#include <memory>
#include <vector>

class CMP_FACADE;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class DYGR_DIE_INFO;
class LCHIP_HIPI_MANAGER;
class RTM_ZSF;
class ZTK_NETLIST_TO_STITCHED_NETWORK_UTIL;
struct CDB_RE_STITCHED_NETWORK_NODE;
namespace HIPI {
class UTIL;
}

class RTM_CONSTRAINED_REPOP
{
public:
    RTM_CONSTRAINED_REPOP(CMP_FACADE *facade, CDB_ATOM_NETLIST *atom_netlist);
    ~RTM_CONSTRAINED_REPOP();
    RTM_CONSTRAINED_REPOP(const RTM_CONSTRAINED_REPOP &) = delete;
    RTM_CONSTRAINED_REPOP &operator=(const RTM_CONSTRAINED_REPOP &) = delete;

    // False when a user's location assignment cannot be met (the register's message is posted)
    // or a register finds no slot on its route.
    bool solve();
    bool all_hipi_placed() const;
    // After a failed solve: the registers whose assignment was refused (their messages are
    // posted), and those of a route without a slot for them.
    const std::vector<CDB_ATOM_NODE *> &get_refused_registers() const { return m_refused; }
    const std::vector<CDB_ATOM_NODE *> &get_unplaced_registers() const { return m_unplaced; }

    static void apply_bypass_constraints(CMP_FACADE *facade, CDB_ATOM_NETLIST *atom_netlist);
    static void apply_initial_state_constraints(CMP_FACADE *facade, CDB_ATOM_NETLIST *atom_netlist);
    static void apply_pulse_width_constraints(CMP_FACADE *facade, CDB_ATOM_NETLIST *atom_netlist);

private:
    struct SOLVED {
        CDB_ATOM_NODE *atom;
        int node;
    };
    bool apply_location_assignments();
    bool place_carry_chain_auto(CDB_ATOM_NODE *reg);
    bool is_legal_gid(uint32_t gid, CDB_ATOM_NODE *atom);
    void place_in_legality_manager(uint32_t gid, CDB_ATOM_NODE *atom);
    bool solve_driver(const CDB_ATOM_OTERM *driver, std::vector<SOLVED> &solution);
    bool find_slot_upward(int &node, CDB_ATOM_NODE *atom, std::vector<std::vector<CDB_ATOM_NODE *>> &element_map,
                          std::vector<int> &used_nodes);
    bool place_solution(const std::vector<SOLVED> &solution);

    CDB_ATOM_NETLIST *m_atom_netlist;
    CMP_FACADE *m_facade;
    std::unique_ptr<RTM_ZSF> m_zsf;
    std::unique_ptr<HIPI::UTIL> m_hipi_util_sys;
    std::unique_ptr<ZTK_NETLIST_TO_STITCHED_NETWORK_UTIL> m_stitch_util;
    const DYGR_DIE_INFO *m_die_info = nullptr;
    const std::vector<CDB_RE_STITCHED_NETWORK_NODE> *m_stitched_network = nullptr;
    bool m_verbose = false;
    std::unique_ptr<LCHIP_HIPI_MANAGER> m_lchip_mgr;
    std::vector<CDB_ATOM_NODE *> m_refused, m_unplaced;
};
