// The don't-touch rules of one register or timing node: each looks at the node, its atom, the
// project settings and the run mode, and adds one numbered reason to the entry its caller is
// building (atom-modification flags, locally routed and inverted clocks, asynchronous clears,
// partitions, bypassed and duplicate registers, Fast Forward hierarchies, global nets, read-only
// partitions), plus the ok-to-modify test of the timer. The decision passes
// (rtm_dont_touch_passes.cpp) call them in a fixed order from worker threads: the rules read the
// manager, the netlists and the host's databases and write only the entry and the caller's list.
#include <string>
#include <vector>

#include "host/design/amm/amm_atom_mod_manager.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/design/hdb/hdb_option_constants.h"
#include "host/support/msg/msg_debug.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "host/design/zhd/zhd.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "core/rtm_dbg.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "netlist/rtm_misc.h"
#include "netlist/rtm_netlist.h"
#include "netlist/rtm_tdb_node_tests.h"
#include "config/rtm_zsf.h"

using namespace RTM_CFG;

namespace {

// The shift is done in 64 bits because flags above 31 are used here, such as bit(37) and bit(38),
// which a plain int shift could not produce. The argument must stay within 0 to 63.
constexpr uint64_t bit(int n) { return uint64_t{1} << n; }
// An engine node record on a strongly connected component.
constexpr uint32_t RULES_NODE_FLAG_SCC = 1u << 29;

// Debug lines of the rules: RTM_DONT_TOUCH_VERBOSE, most also with the host's "RTM" channel at
// level 2.
bool rules_dt_debug() { return RTM_DONT_TOUCH_VERBOSE && MSG_D::debug_messages_enabled() && MSG_D("RTM", 2).is_enabled(); }

// These three helpers accept null, giving an empty string or -1, so the debug lines can print a
// node or atom without testing it first.
std::string tdb_name(const TDB_NODE *node) { return node ? tdb_node_name(node, node->get_netlist()) : std::string(); }
std::string atom_path(const CDB_ATOM_NODE *atom) { return atom ? atom->get_string_hpath() : std::string(); }
int tdb_id(const TDB_NODE *node) { return node ? node->get_id() : -1; }

// Adds a reason and checks the result of add_reason, which the other rules here discard. Use it
// only where the add is expected to succeed.
void rules_add_must(RTM_DONT_TOUCH &dt, int type)
{
    const bool type_added = dt.add_reason(type);
    RTM_CHECK_TEXT(type_added, "type_added");
}

// The node has a synchronous-data or clock fan-in edge from an input term of that port type.
bool node_has_fanin_from_port(const TDB_NODE *node, int port_type)
{
    // The source's port type is compared, not the edge itself, so the caller can ask whether one
    // particular input term feeds this timing node. Edges of other kinds are passed over even when
    // their source has the wanted port type.
    for (auto it = node->begin_fanin(TDB_EDGE_FANIN_TYPE_ALL), end = node->end_fanin(); it != end; ++it) {
        const TDB_EDGE *e = *it;
        const uint32_t kind = e->get_fanin_type();
        if (kind != TDB_EDGE_FANIN_TYPE_SYNCH && kind != TDB_EDGE_FANIN_TYPE_CLOCK)
            continue;
        const TDB_NODE *src = e->get_src_node();
        if (src && src->get_iterm() && src->get_iterm()->get_port_type() == port_type)
            return true;
    }
    return false;
}

// The clock input port types of check_inverted_clock, in the order they are tried.
const std::vector<int> &inverted_clock_ports()
{
    // A function-local static is built once, and its initialization is thread-safe, which matters
    // because worker threads can arrive here at the same time.
    static const std::vector<int> s_ports{DB_IPORT_CLK, 35, 36};
    return s_ports;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Atom-modification flags

bool RTM_DONT_TOUCH_MGR::filter_amm_reasons(const TDB_NODE *tdb_node, const CDB_ATOM_NODE *atom,
                                            const AMM_ATOM_MOD_MANAGER *amm, uint64_t *amm_reasons,
                                            uint64_t *ignored) const
{
    RTM_CHECK_TEXT(amm_reasons != nullptr, "amm_reasons != nullptr");
    *amm_reasons = 0;
    // may_modify fills amm_reasons with the blocking flags when it refuses. A missing atom or
    // manager counts as unrestricted, and both outputs are zeroed on this path so that the caller
    // never reads flags left over from a call that found no restriction.
    if (!atom || !amm || amm->may_modify(atom, AMM_MOD_KIND_RETIME, AMM_TAG_HIPI, amm_reasons)) {
        *amm_reasons = 0;
        if (ignored)
            *ignored = 0;
        return false;
    }
    const uint64_t flags = *amm_reasons;
    // Honoring all flags needs both the early run and its option. It switches off the relaxations
    // below that test honor_all, but the ones tied to their own option alone, and bit 16, are
    // still masked.
    const bool honor_all = m_is_in_early_rtm && RTM_EARLY_RETIMING_HONOR_ALL_AMM;

    // The mask collects the flags to disregard, and nothing is removed until the end, so the
    // conditions in between can keep testing the full set in flags. For flags with bits 2 and 16
    // set and a mask of bit 16 alone, the result is 4, ignored becomes 65536 and the function
    // returns true.
    uint64_t mask = bit(16);
    if (RTM_AMM_IGNORE_DRIVES_CLOCK)
        mask |= bit(8);
    if (RTM_AMM_IGNORE_USER_DONT_TOUCH)
        mask |= bit(AMM_FLAG_USER_DONT_TOUCH) | bit(AMM_FLAG_PRESERVE);
    if (RTM_AMM_IGNORE_DONT_RETIME)
        mask |= bit(38);
    if (RTM_AMM_IGNORE_IS_SYNCHRONIZATION_REGISTER)
        mask |= bit(35);
    if (RTM_AMM_IGNORE_LUTRAM_USER_DONT_TOUCH && atom->is_lutram()) {
        mask |= bit(AMM_FLAG_USER_DONT_TOUCH) | bit(AMM_FLAG_PRESERVE);
        if (rules_dt_debug())
            rtm_dbg_print("Ignoring AMM_FLAG_USER_DONT_TOUCH and AMM_FLAG_PRESERVE on %s ", tdb_name(tdb_node).c_str());
    }
    // Bit 2 is redundant once bit 1 is present, so only bit 1 is reported: flags of 6 come out as
    // 2. The atom stays restricted either way.
    if (flags & bit(1))
        mask |= bit(2);
    if (!honor_all)
        mask |= bit(6) | bit(10) | bit(37);
    // The transitive flag is dropped only in a Fast Forward flow or its emulation, and only after
    // drives_async_clear finds that this node drives no clear. That query comes last, so it runs
    // only when the cheaper tests have passed.
    if ((flags & bit(AMM_FLAG_TRANSITIVE_DRIVES_ASYNC_SIGNALS)) && !honor_all && m_zsf &&
        (m_zsf->is_fast_forward_flow() || m_zsf->is_fast_forward_emulate_enabled()) && !drives_async_clear(tdb_node)) {
        mask |= bit(AMM_FLAG_TRANSITIVE_DRIVES_ASYNC_SIGNALS);
        if (rules_dt_debug())
            rtm_dbg_print("Ignoring AMM_FLAG_TRANSITIVE_DRIVES_ASYNC_SIGNALS on %s because doesn't drive any aclears",
                          tdb_name(tdb_node).c_str());
    }
    // The flag is masked only if the atom is also locked by the retimer's own no-touch test.
    // Without that lock the flag is kept, so the atom stays restricted, and a warning is issued.
    if (RTM_AMM_IGNORE_IS_P2C && !honor_all && (flags & bit(AMM_FLAG_P2C)) && rtm_atom_is_p2c_hipi(atom)) {
        if (rtm_atom_is_retimer_no_touch(atom))
            mask |= bit(AMM_FLAG_P2C);
        else
            RTM_INTERNAL_WARNING("atom %s has p2c flag but is not retimer-locked", atom_path(atom).c_str());
    }
    // Both bits must be set, and both are then masked together; an atom with just one of them
    // keeps it. Depopulation mode never takes this path, and m_racad_mode takes it only with its
    // own option.
    if (RTM_SUPPORT_ADD_PIPELINING && !m_depop_mode && (flags & bit(2)) && (flags & bit(3)) &&
        (RTM_RACAD_ADD_PIPELINING_IGNORE_PRESERVE || !m_racad_mode) && m_zsf) {
        // The assignment is looked up on the timing node's atom when it has one, which may differ
        // from the atom passed in.
        const CDB_ATOM_NODE *node_atom = tdb_node && tdb_node->get_atom() ? tdb_node->get_atom() : atom;
        // The register's own ADD_PIPELINING assignment, which its add_pipelining group needs held
        // by both flags (or the Fast Forward emulation's add_pipelining).
        int32_t stages = 0, emulated = 0;
        const HDB_INSTANCE_NAME *instance = node_atom->get_instance_name();
        // The emulated value is asked for only when the instance has no positive assignment of its
        // own. An assignment of 0 therefore does not lift the flags by itself.
        if ((m_zsf->get_instance_int_option(instance, ACF_ADD_PIPELINING, stages) && stages > 0) ||
            (m_zsf->get_add_pipelining(instance, emulated) && emulated > 0)) {
            mask |= bit(2) | bit(3);
            if (rules_dt_debug())
                rtm_dbg_print("Ignoring AMM_FLAG_PRESERVE and AMM_FLAG_USER_DONT_TOUCH on %s because node has "
                              "add_pipelining zsf assigned",
                              tdb_name(tdb_node).c_str());
        }
    }

    // The ignored output holds just the flags that were really present and masked, not the whole
    // mask. Together with amm_reasons it adds up to the original flags.
    if (ignored)
        *ignored = flags & mask;
    *amm_reasons = flags & ~mask;
    return *amm_reasons != 0;
}

// Turns the flags that survive filter_amm_reasons into numbered reasons, then lets the instance's
// user-preserve setting decide whether types 1 and 2 may be masked later. The entry may already
// hold reasons from earlier rules.
void RTM_DONT_TOUCH_MGR::add_amm_dont_touch_reasons(const TDB_NODE *tdb_node, const CDB_ATOM_NODE *atom,
                                                    const AMM_ATOM_MOD_MANAGER *amm, RTM_DONT_TOUCH &dt) const
{
    uint64_t flags = 0;
    // A true result also proves that the atom is not null, so the code below dereferences it
    // without another test.
    if (!filter_amm_reasons(tdb_node, atom, amm, &flags))
        return;
    for (int i = 0; i < AMM_FLAG_COUNT; ++i)
        if (flags & bit(i))
            dt.add_reason(amm_type_to_dont_touch_type(i));
    const std::string path = atom_path(atom);
    if (rules_dt_debug())
        rtm_dbg_print("  atom %d (%s) is dont touch", static_cast<int>(atom->get_id()), path.c_str());

    // The test reads the entry's types rather than the flags, so a type 1 or 2 reason added before
    // this call also leads to the setting being consulted.
    if (!(dt.m_types.test(1) || dt.m_types.test(2)) || !m_zsf)
        return;
    ACF_ENUM_VALUE_ENUM value = ACF_ENUM_NOT_SET;
    if (!m_zsf->get_user_preserve(atom->get_instance_name(), value))
        return;
    // Both types are marked even if only one is present. Any value other than KEEP puts them in
    // the ignore mask; the reasons themselves stay recorded in the entry.
    if (value == ACF_ENUM_KEEP) {
        dt.m_keep_set.set(1);
        dt.m_keep_set.set(2);
        if (rules_dt_debug())
            rtm_dbg_print("   atom %d (%s) ZSF: never masking user directive", static_cast<int>(atom->get_id()),
                          path.c_str());
    } else {
        dt.m_ignore_mask.set(1);
        dt.m_ignore_mask.set(2);
        if (rules_dt_debug())
            rtm_dbg_print("   atom %d (%s) ZSF: ignoring user directive", static_cast<int>(atom->get_id()),
                          path.c_str());
    }
}

// ---------------------------------------------------------------------------------------------
// Clocks

bool is_driven_by_local_clock(const RTM_DONT_TOUCH_MGR &, const CDB_ATOM_NODE *atom, const TDB_NODE *tdb_node,
                              std::string &clock_name)
{
    // The scan stops at the first connected clock input that is not global, and clock_name is
    // written only then. On a false result the caller's string is unchanged.
    if (!atom)
        return false;
    const bool is_ram = atom->is_ram() || atom->is_lutram();
    for (const CDB_ATOM_ITERM *t : atom->iterms()) {
        if (!t || !t->is_connected() || t->is_vcc_or_gnd())
            continue;
        if (!CUT_ATOM_UTIL::is_iterm_clock(t))
            continue;
        // A RAM can have several clock inputs while a timing node may use only one, so the term's
        // port type is matched against the node's fan-in. With no timing node, no RAM clock
        // counts.
        if (is_ram) {
            // A RAM clock counts only when it clocks this timing node.
            if (!tdb_node || !node_has_fanin_from_port(tdb_node, t->get_port_type()))
                continue;
        }
        if (t->is_global())
            continue;
        const CDB_ATOM_OTERM *src = t->get_source(CDB_TRAVERSE_HIER);
        // A clock whose source cannot be found still counts as local; it is reported with an empty
        // name.
        clock_name = src && src->get_node() ? src->get_node()->get_string_hpath() : std::string();
        if (rules_dt_debug())
            rtm_dbg_print("tdb_node %d (%s) has locally routed clock %s ... global_enum %d don't touch.",
                          tdb_id(tdb_node), tdb_name(tdb_node).c_str(), clock_name.c_str(), t->is_global() ? 1 : 0);
        return true;
    }
    return false;
}

// Puts reason 36 on the node itself and, if the transfer option is set, reason 37 on the keeper
// sites nearest to it. The neighbours go to the extra list because dt describes only this node.
void RTM_DONT_TOUCH_MGR::check_local_clock(const CDB_ATOM_NODE *atom, const TDB_NODE *tdb_node, RTM_DONT_TOUCH &dt,
                                           std::vector<RTM_DONT_TOUCH> &extra) const
{
    if (!RTM_LOCALLY_ROUTED_CLOCK_IS_DONT_TOUCH)
        return;
    std::string clock_name;
    if (!is_driven_by_local_clock(*this, atom, tdb_node, clock_name))
        return;
    if (rules_dt_debug())
        rtm_dbg_print("tdb_node %d (%s) is driven by local clock... don't touch.", tdb_id(tdb_node),
                      tdb_name(tdb_node).c_str());
    dt.add_reason(36);
    if (!RTM_LOCALLY_ROUTED_CLOCK_TRANSFER_IS_DONT_TOUCH || !m_rnl_netlist || !m_hipi_slot_mgr || !tdb_node)
        return;
    if (rules_dt_debug())
        rtm_dbg_print("Marking source/dest of %s DT as well", tdb_name(tdb_node).c_str());
    const RNL_NODE node = m_rnl_netlist->get_rnl_node_of_tdb_node(tdb_node);
    // A timing node may have no counterpart in the retiming netlist; its own reason is already
    // recorded, and there are no neighbours to mark.
    if (node.is_null())
        return;
    std::vector<RNL_NODE> nearest;
    collect_nearest_timing_nodes(node, nearest);
    // Just keeper sites have an anchor id to file an entry under, so other nearby nodes are
    // skipped. Entries are appended to whatever the list already holds.
    for (RNL_NODE n : nearest)
        if (m_hipi_slot_mgr->is_node_keeper_site(n))
            extra.emplace_back(37, m_hipi_slot_mgr->get_anchor_id_of_keeper(n));
}

void check_inverted_clock(const RTM_DONT_TOUCH_MGR &, const CDB_ATOM_NODE *atom, const TDB_NODE *tdb_node,
                          RTM_DONT_TOUCH &dt)
{
    if (!atom || !RTM_INVERTED_CLOCK_IS_DONT_TOUCH)
        return;
    for (int port : inverted_clock_ports()) {
        // The port type is tested first because not every atom type has all the listed ports; the
        // term is requested only for those it has.
        if (!atom->type_has_input_port(port))
            continue;
        const CDB_ATOM_ITERM *t = atom->get_input_term_by_type(port);
        if (!t || !t->is_inverted())
            continue;
        if (rules_dt_debug())
            rtm_dbg_print("tdb_node %d (%s) has inverted clocks... don't touch", tdb_id(tdb_node),
                          tdb_name(tdb_node).c_str());
        dt.add_reason(38);
        // One inverted clock is enough, so the search ends here and reason 38 is added at most
        // once per call.
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// Asynchronous clears

void RTM_DONT_TOUCH_MGR::check_asynch_clear(const CDB_ATOM_NODE *atom, const TDB_NODE *tdb_node,
                                            RTM_DONT_TOUCH &dt) const
{
    // Reason 41 is recorded for every atom that passes this test. The option and the instance
    // setting below only decide whether it is also kept or masked, so later code can still see
    // that a clear exists.
    if (!RTM_HAVING_ASYNCH_CLEAR_IS_DONT_TOUCH || !atom || !rtm_atom_has_async_control(atom))
        return;
    const int id = tdb_id(tdb_node);
    const std::string name = tdb_name(tdb_node);
    if (rules_dt_debug())
        rtm_dbg_print("tdb_node %d (%s) has asynch clear... don't touch.", id, name.c_str());
    dt.add_reason(41);
    // The option outranks the instance setting, which is not read at all when conversion is on. In
    // depopulation mode the reason is left unmasked, so the register stays locked.
    if (RTM_ASYNCH_CLEAR_CONVERT) {
        if (m_depop_mode) {
            if (rules_dt_debug())
                rtm_dbg_print("tdb_node %d (%s) ZSF: converting asynch clear treated as DT for depop", id, name.c_str());
        } else {
            dt.m_ignore_mask.set(41);
            if (rules_dt_debug())
                rtm_dbg_print("tdb_node %d (%s) ZSF: converting/ignoring asynch clear", id, name.c_str());
        }
        return;
    }
    ACF_ENUM_VALUE_ENUM value = ACF_ENUM_NOT_SET;
    // With no setting for the instance, reason 41 stays in neither the keep set nor the ignore
    // mask.
    if (!m_zsf || !m_zsf->get_asynch_clear(atom->get_instance_name(), value))
        return;
    if (value == ACF_ENUM_KEEP) {
        dt.m_keep_set.set(41);
        if (rules_dt_debug())
            rtm_dbg_print("tdb_node %d (%s) ZSF: preserving asynch clear", id, name.c_str());
    } else if (value == ACF_ENUM_REMOVE) {
        dt.m_ignore_mask.set(41);
        if (rules_dt_debug())
            rtm_dbg_print("tdb_node %d (%s) ZSF: ignoring asynch clear", id, name.c_str());
    } else if (value == ACF_ENUM_CONVERT) {
        // CONVERT is one of the setting's own values: the clear is converted, as the option does.
        dt.m_ignore_mask.set(41);
        if (rules_dt_debug())
            rtm_dbg_print("tdb_node %d (%s) ZSF: converting/ignoring asynch clear", id, name.c_str());
    } else {
        RTM_INTERNAL_ERROR("Unknown aclear enum %d", static_cast<int>(value));
    }
}

// ---------------------------------------------------------------------------------------------
// Partitions and early-retiming rules

bool rtm_atom_is_in_pr_partition(const CDB_ATOM_NODE *atom)
{
    const ZHD_DESIGN *design = atom ? ZHD_ROOT::get()->get_design("") : nullptr;
    if (!design)
        return false;
    // The walk starts at the instance's own partition and climbs through the parents, so an atom
    // in an ordinary partition nested inside a PR partition is also found.
    for (const ZHD_PARTITION *p = design->get_partition_of_instance(atom->get_string_hpath()); p;
         p = design->get_parent_partition(p))
        if (p->is_pr_partition())
            return true;
    return false;
}

void RTM_DONT_TOUCH_MGR::check_pr_partition(const CDB_ATOM_NODE *atom, const TDB_NODE *tdb_node,
                                            RTM_DONT_TOUCH &dt) const
{
    // The mode flags and the option are tested before the partition walk, which builds the atom's
    // path and climbs the hierarchy.
    if (!m_is_in_early_rtm || !m_has_pr_partition || !RTM_EARLY_RETIMER_PR_PARTITION_IS_DONT_TOUCH ||
        !rtm_atom_is_in_pr_partition(atom))
        return;
    if (rules_dt_debug())
        rtm_dbg_print("tdb_node %d (%s) is in PR partition... don't touch.", tdb_id(tdb_node), tdb_name(tdb_node).c_str());
    dt.add_reason(55);
}

void RTM_DONT_TOUCH_MGR::check_bypassed_ff(const CDB_ATOM_NODE *atom, const TDB_NODE *tdb_node,
                                           RTM_DONT_TOUCH &dt) const
{
    if (!m_is_in_early_rtm || !rtm_atom_is_lab_ff(atom) || !CUT_HIPI_UTIL::is_ff_bypassed(atom))
        return;
    if (rules_dt_debug())
        rtm_dbg_print("tdb_node %d (%s) is part of bypassed FF... don't touch.", tdb_id(tdb_node),
                      tdb_name(tdb_node).c_str());
    dt.add_reason(18);
}

void RTM_DONT_TOUCH_MGR::check_duplicate_register(const CDB_ATOM_NODE *atom, RTM_DONT_TOUCH &dt) const
{
    if (!m_is_in_early_rtm || RTM_IGNORE_DUPLICATE_REGISTERS || !atom || !m_zsf ||
        !m_zsf->is_duplicate_register(atom->get_instance_name()))
        return;
    if (rules_dt_debug())
        rtm_dbg_print("atom %d (%s) is a duplicate register... don't touch.", static_cast<int>(atom->get_id()),
                      atom_path(atom).c_str());
    dt.add_reason(57);
}

void RTM_DONT_TOUCH_MGR::check_ffc_hierarchy(const CDB_ATOM_NODE *atom, RTM_DONT_TOUCH &dt) const
{
    // The sense is the reverse of the neighbouring rules: the reason goes to atoms whose hierarchy
    // is not enabled for Fast Forward. Without settings to consult, nothing is locked.
    if (!rtm_cfg_fast_forward_flow || !atom || !m_zsf || m_zsf->is_fast_forward_on_hierarchy(atom->get_instance_name()))
        return;
    if (rules_dt_debug())
        rtm_dbg_print("Adding FFC hierarchical DT for %s", atom_path(atom).c_str());
    dt.add_reason(58);
}

void RTM_DONT_TOUCH_MGR::check_fractal_synthesis(const CDB_ATOM_NODE *atom, RTM_DONT_TOUCH &dt) const
{
    if (!m_is_in_early_rtm || RTM_IGNORE_FRACTAL_SYNTHESIS || !atom || !m_zsf ||
        !m_zsf->is_fractal_synthesis(atom->get_instance_name()))
        return;
    if (rules_dt_debug())
        rtm_dbg_print("atom %d (%s) is part of fractal synthesis... don't touch.", static_cast<int>(atom->get_id()),
                      atom_path(atom).c_str());
    dt.add_reason(56);
}

void RTM_DONT_TOUCH_MGR::check_global_net(RNL_NODE node, RTM_DONT_TOUCH &dt, const RTM_RNL_NETLIST &view) const
{
    if (RTM_IGNORE_DT_FOR_GLOBAL_NETS || node.is_null())
        return;
    const TDB_NODE *tdb_node = view.get_tdb_node(node);
    if (!tdb_node)
        return;
    // A node on an input term is judged by the net that drives it and gets 50; one on an output
    // term gets 49 if that term is itself a global driver. A type still at -1 means neither
    // applied.
    int type = -1;
    if (const CDB_ATOM_ITERM *iterm = tdb_node->get_iterm()) {
        if (is_iterm_driven_by_global_net(m_global_net_drivers, iterm))
            type = 50;
    } else if (const CDB_ATOM_OTERM *oterm = tdb_node->get_oterm()) {
        if (m_global_net_drivers.contains(oterm))
            type = 49;
    }
    if (type < 0)
        return;
    if (rules_dt_debug())
        rtm_dbg_print("tdb_node %d (%s) is part of a global net... don't touch", tdb_id(tdb_node),
                      tdb_name(tdb_node).c_str());
    dt.add_reason(type);
}

void check_read_only_partition(const CDB_ATOM_NODE *atom, RTM_DONT_TOUCH &dt, bool node_flag)
{
    // Reason 47 is for callers judging a timing node, as determine_node_dont_touch does by passing
    // true; 48 is for the others.
    if (!atom || atom->is_modifiable())
        return;
    rules_add_must(dt, node_flag ? 47 : 48);
    if (rules_dt_debug())
        rtm_dbg_print("atom %d (%s) is part of read-only partition... don't touch", static_cast<int>(atom->get_id()),
                      atom_path(atom).c_str());
}

// ---------------------------------------------------------------------------------------------
// Timing nodes that are not register sites

bool RTM_DONT_TOUCH_MGR::determine_node_dont_touch(RNL_NODE node, const AMM_ATOM_MOD_MANAGER *amm,
                                                   RTM_DONT_TOUCH &dt) const
{
    RTM_ASSERT(m_rnl_netlist != nullptr);
    const RTM_RNL_NETLIST &view = *m_rnl_netlist;
    // The flag belongs to the engine's node records, so is_rtm must be tested before the flags are
    // read.
    if (node.is_rtm() && (node.get_flags() & RULES_NODE_FLAG_SCC)) {
        if (rules_dt_debug())
            rtm_dbg_print("non-slot rnl_node %d (%s) is part of scc... don't touch", node.get_id(),
                          rnl_node_name(node, view).c_str());
        dt.add_reason(45);
    }
    const TDB_NODE *tdb_node = view.get_tdb_node(node);
    const CDB_ATOM_OTERM *oterm = tdb_node ? tdb_node->get_oterm() : nullptr;
    // The output term's atom is preferred; nodes without one fall back to the netlist lookup. The
    // result can be null, which the checks below allow for.
    const CDB_ATOM_NODE *atom = oterm ? oterm->get_node() : atom_of_rnl_node(node, view);

    if (m_racad_mode)
        check_read_only_partition(atom, dt, true);
    if (!RTM_RETIME_LMS && atom && atom->is_logic_module()) {
        if (rules_dt_debug())
            rtm_dbg_print("rnl_node %d (%s) is part of logic module... don't touch", node.get_id(),
                          rnl_node_name(node, view).c_str());
        dt.add_reason(53);
    }
    check_fractal_synthesis(atom, dt);
    check_global_net(node, dt, view);
    // Atom flags are applied only to nodes on an output term. Since oterm was read from tdb_node,
    // the timing node must exist here.
    if (oterm && !RTM_IGNORE_AMM_DT_FOR_RDG_NODES) {
        RTM_CHECK_TEXT(tdb_node != nullptr, "tdb_node != nullptr");
        add_amm_dont_touch_reasons(tdb_node, atom, amm, dt);
    }
    // This reports on the whole entry, so reasons present before the call also make the result
    // true.
    return dt.m_types.any();
}

// ---------------------------------------------------------------------------------------------
// Ok-to-modify

bool sta_is_ok_to_modify(const TDB_NODE *tdb_node, const TDB_NETLIST *tdb)
{
    RTM_CHECK_TEXT(tdb_node != nullptr, "tdb_node != nullptr");
    if (!tdb)
        tdb = tdb_node->get_netlist();
    // The timer's own verdict comes first; a refusal ends the test before any fan-in is visited.
    if (!sta_get_db_mgr()->is_ok_to_modify(tdb_node)) {
        if (rules_dt_debug())
            rtm_dbg_print("tdb_node %d (%s) can't be updated incrementally... don't touch", tdb_node->get_id(),
                          tdb_name(tdb_node).c_str());
        return false;
    }
    const bool reg = tdb_node->is_reg_or_latch();
    for (auto it = tdb_node->begin_fanin(TDB_EDGE_FANIN_TYPE_ALL), end = tdb_node->end_fanin(); it != end; ++it) {
        const TDB_EDGE *e = *it;
        // A register's clock edge normally comes from the clock network, so counting it would lock
        // ordinary registers. For registers only the synchronous and the asynchronous or
        // combinational edges are examined; for other nodes every fan-in edge is.
        if (reg) {
            const uint32_t kind = e->get_fanin_type();
            if (kind != TDB_EDGE_FANIN_TYPE_SYNCH && kind != TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB)
                continue;
        }
        const TDB_NODE *src = e->get_src_node();
        // A clock that reaches a non-register as data is exempt, so such an arc does not lock the
        // node.
        if (!src || !sta_is_node_in_clock_network(src) || is_clk_as_data_arc_in_non_ff(e, tdb))
            continue;
        if (rules_dt_debug())
            rtm_dbg_print("fanin %d %s of tdb_node %d (%s) is on clock network... don't touch", src->get_id(),
                          tdb_name(src).c_str(), tdb_node->get_id(), tdb_name(tdb_node).c_str());
        return false;
    }
    return true;
}

bool rtm_node_is_ok_to_modify(const RTM_NODE *node, const RTM_NETLIST &netlist)
{
    RTM_ASSERT(node != nullptr);
    // The answer comes from the flag stored on the node. The host is asked only in comparison
    // mode, and even then the stored answer is returned.
    const bool cached = (node->get_flags() & RTM_NODE_FLAG_NOT_OK_TO_MODIFY) == 0;
    if (!RTM_NETLIST_TEST_COMPARE)
        return cached;
    const TDB_NODE *tdb_node = RTM_NETLIST_EXPAND_TDB_RES ? netlist.tdb_node_from_rtm_node(node) : node->get_tdb_node();
    if (!tdb_node)
        return cached;
    const bool host = sta_is_ok_to_modify(tdb_node, tdb_node->get_netlist());
    if (host != cached) {
        rtm_dbg_print("sta_is_ok_to_modify mismatch: tdb %c != rtm %c for %s", host ? 'Y' : 'N', cached ? 'Y' : 'N',
                      tdb_name(tdb_node).c_str());
        // A mismatch is always printed, but it becomes an internal error only if bit 29 of the
        // timing node's flags is clear.
        if (!(tdb_node->get_flags() & (1u << 29)))
            RTM_INTERNAL_ERROR("sta_is_ok_to_modify mismatch");
    }
    return cached;
}

bool RTM_DONT_TOUCH_MGR::is_ok_to_modify(RNL_NODE node) const
{
    // Engine nodes answer from their stored flag, while plain timing nodes need a live query that
    // walks their fan-in.
    if (node.is_rtm()) {
        RTM_ASSERT(m_rnl_netlist != nullptr && m_rnl_netlist->get_rtm_netlist() != nullptr);
        return rtm_node_is_ok_to_modify(node.rtm(), *m_rnl_netlist->get_rtm_netlist());
    }
    return sta_is_ok_to_modify(node.tdb(), node.tdb()->get_netlist());
}
