// Special marks of the dual-graph builder: output terminals of blocks that pin their
// emitter-accepter set, RAM read/write latency pairs of single-clock RAMs, and add-pipelining
// groups of registers.
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "host/design/hdb/hdb_option_constants.h"
#include "host/support/msg/msg_debug.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "core/rtm_dbg.h"
#include "graphs/rtm_dual_graph_builder.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "device/rtm_vlat_info.h"
#include "config/rtm_zsf.h"

namespace {

// Needs both the option and debug level 2 or higher for RTM; it controls the messages only, never
// what gets marked.
bool verbose()
{
    return RTM_CFG::RTM_DONT_TOUCH_VERBOSE && MSG_D::debug_level("RTM") >= 2;
}

} // namespace

// Replaces the content of the set with the ids of the netlist nodes whose output terminal belongs
// to a pinned block. Each node is followed to its timing node, from there to the output terminal
// and then to the atom; a node where this chain ends before a terminal is left out.
void RTM_DUAL_GRAPH_BUILDER::mark_special_oterm_dont_touches(ZTL_HASH_SET_LITE<uint32_t> &set) const
{
    set.clear();
    const RTM_RNL_NETLIST &v = view();
    const int count = v.get_node_count();
    for (int n = 0; n < count; ++n) {
        RNL_NODE node = v.get_node(n);
        if (node.is_null() || (node.is_rtm() && node.rtm()->is_free()))
            continue;
        const TDB_NODE *tdb_node = node.is_rtm() ? node.rtm()->get_tdb_node() : node.tdb();
        if (!tdb_node)
            continue;
        const CDB_ATOM_OTERM *oterm = tdb_node->get_oterm();
        if (!oterm)
            continue;
        const CDB_ATOM_NODE *atom = oterm->get_atom();
        RTM_CHECK_TEXT(atom != nullptr, "atom != nullptr");
        // Each text must take the node id as %d and the name as %s, in that order. The insert does
        // not depend on the verbosity.
        auto mark = [&](const char *text) {
            if (verbose())
                rtm_dbg_print(text, n, rnl_node_name(node, v).c_str());
            set.insert(static_cast<uint32_t>(n));
        };
        // The DSP and lutram tests exclude each other; RTM_RETIME_ALL_RAMS switches off both
        // lutram cases at once.
        if (CUT_HIPI_UTIL::is_a_mac(atom) && !RTM_CFG::RTM_RETIME_DSPS) {
            mark("RNL Node %d:%s is associated with a DSP oterm... marked as don't touch");
        } else if (atom->is_lutram() && !RTM_CFG::RTM_RETIME_ALL_RAMS) {
            if (CUT_HIPI_UTIL::is_lutram_intrinsic_rom(atom) && !RTM_CFG::RTM_RETIME_ROMS)
                mark("RNL Node %d:%s is associated with a lutram ROM oterm... marked as don't touch");
            else if (!RTM_CFG::RTM_RETIME_RAMS)
                mark("RNL Node %d:%s is associated with a lutram RAM oterm... marked as don't touch");
        }
        // Tested apart from the chain above, so one node can be marked for two reasons. The set
        // still holds its id once.
        if (RTM_CFG::RTM_NO_RETIME_ACROSS_LOGIC && !CUT_HIPI_UTIL::is_ff_atom_a_simple_ff(atom))
            mark("RNL Node %d:%s is not simple ff atom oterm... marked as don't touch");
    }
}

// Joins what the serial walk noted in traverse_from_keeper: both maps are keyed by the id of the
// bridge node and hold the dual-graph node on one side of the RAM. If bridge node 40 maps to 3 in
// the forward map and to 8 in the backward map, the pair (3, 8) is added via node 40. Call it
// after the serial flow has visited all keepers.
void RTM_DUAL_GRAPH_BUILDER::add_ram_rw_latency_pairs(RTM_RAM_RW_LATENCY_INFO *info) const
{
    RTM_CHECK_TEXT(info != nullptr, "ram_rw_latency_info");
    RTM_CHECK_TEXT(RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS,
                   "RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS");
    for (const auto &entry : m_forward_sc_ram_map) {
        const uint32_t node_debug_id = entry.first;
        auto back = m_backward_sc_ram_map.find(node_debug_id);
        // A bridge node reached forwards must also have been reached backwards, otherwise the pair
        // has no second half.
        RTM_CHECK_TEXT(back != m_backward_sc_ram_map.end(), "m_backward_sc_ram_map.exists(node_debug_id)");
        RNL_NODE node = view_node(node_debug_id);
        rtm_dbg_print("RAM LATENCY PAIR: %d, %d via node %s", entry.second, back->second,
                      rnl_node_name(node, view()).c_str());
        info->add_latency_info(entry.second, back->second, node);
    }
}

// Returns true only for a register with a pipelining value of at least 1. The group is written on
// success only, while value may already have been handed to the option query when the result is
// false, so callers should look at it only after true.
bool get_add_pipelining_group(const RTM_ZSF *zsf, const HDB_INSTANCE_NAME *instance, int32_t &value,
                              std::string &group)
{
    if (!RTM_CFG::RTM_SUPPORT_ADD_PIPELINING || !zsf || !instance)
        return false;
    if (!zsf->get_instance_int_option(instance, ACF_ADD_PIPELINING, value) || value < 1)
        return false;
    group = add_pipelining_group_name(zsf, instance);
    return true;
}

// An explicit, non-empty group option wins over the default name. Both pointers are dereferenced
// without a test; get_add_pipelining_group checks them before it calls.
std::string add_pipelining_group_name(const RTM_ZSF *zsf, const HDB_INSTANCE_NAME *instance)
{
    std::string group;
    if (zsf->get_instance_string_option(instance, ACF_ADD_PIPELINING_GROUP, group) && !group.empty())
        return group;
    // The registers of one hierarchy instance share the default group: the path of the register's
    // parent, not of the register itself.
    const HDB_INSTANCE_NAME *parent = instance->get_parent();
    // A parent path of u1 gives add_pipelining_group_u1. Registers with no parent, or with an
    // empty parent path, all share the bare name.
    const std::string path = parent ? parent->get_string_hpath() : std::string();
    return path.empty() ? std::string("add_pipelining_group") : "add_pipelining_group_" + path;
}
