// What a node of a critical chain is, for the chain's Recommendation table: the membership tests
// that put a node into the chain record's lists (shift-register IP, DSP and RAM blocks that are not
// fully registered, FIFO and slow IP, boundary ports), the instance texts the table prints for
// them, and the search for the partners of a required register across an asynchronous transfer.
#include <algorithm>
#include <string>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "host/design/hdb/hdb_ip.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "config/rtm_cfg.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "flow/rtm_flow_state.h"
#include "graphs/rtm_constraint_graph.h"
#include "netlist/rtm_netlist.h"
#include "netlist/rtm_netlist_paths.h"
#include "netlist/rtm_rnl_netlist.h"
#include "netlist/rtm_tdb_node_tests.h"
#include "reports/rtm_report.h"

namespace {

// Searched for as plain text in hierarchy paths. The colon is part of the marker, so a longer name
// that merely begins with the same letters does not match.
const char *const k_shift_register_ip_marker = "tnxshift_taps:";
// The order matters to rtm_get_slow_ip_text, where a later marker replaces the result of an
// earlier one. is_slow_ip_node only asks whether one of them occurs.
const char *const k_slow_ip_markers[] = {"lpm_divide:", "lpm_mult:", "lpm_counter:", "tnxmult_complex:"};

// Same value and same flags word as k_reg_bit in rtm_report_chain_details.cpp; the two have to
// stay equal.
constexpr uint32_t k_members_reg_bit = 0x8000;

// A node on a routing element (it has a routing-element gid).
bool is_routing_element(RNL_NODE node, const RTM_RNL_NETLIST &view)
{
    // The two kinds of node keep their routing-element ids in different netlists, so the kind has
    // to be known before the lookup.
    if (node.is_rtm())
        return view.get_rtm_netlist()->get_node_gid(node.rtm()) != DEV_ILLEGAL_GLOBAL_ID;
    return view.get_tdb_netlist()->get_re_gid_for_node(node.tdb()) != DEV_ILLEGAL_GLOBAL_ID;
}

// Returns an empty text without a slot manager or an instance name. The marker searches then
// simply find nothing, and the callers need no null test.
std::string full_instance_path(RNL_NODE node, const RTM_HIPI_SLOT_MGR *slot_mgr)
{
    const HDB_INSTANCE_NAME *iname = slot_mgr ? rtm_get_rnl_node_iname(node, slot_mgr, true) : nullptr;
    return iname ? iname->get_hierarchy_path() : std::string();
}

} // namespace

// Cuts the piece of a path from the first occurrence of the marker up to the next bar. For
// "top|lpm_mult:m0|r1" and "lpm_mult:" the result is "lpm_mult:m0". It is empty if the marker is
// absent or if no bar follows, as in "top|lpm_mult:m0".
std::string rtm_ip_segment(const std::string &path, const std::string &marker)
{
    const size_t start = path.find(marker);
    if (start == std::string::npos)
        return std::string();
    // The search begins at the marker, so the bars in front of it do not count.
    const size_t end = path.find('|', start);
    if (end == std::string::npos)
        return std::string();
    return path.substr(start, end - start);
}

// This is the path of the atom behind the node, empty if it has none, whereas
// rtm_get_instance_hpath_of_rnl_node goes by the instance name that the slot manager leads to.
std::string rtm_get_atom_hpath_of_rnl_node(RNL_NODE node, const RTM_RNL_NETLIST &view)
{
    RTM_CHECK_TEXT(!node.is_null(), "node");
    const CDB_ATOM_NODE *atom = atom_of_rnl_node(node, view);
    return atom ? atom->get_string_hpath() : std::string();
}

std::string rtm_get_instance_hpath_of_rnl_node(RNL_NODE node, const RTM_HIPI_SLOT_MGR *slot_mgr)
{
    RTM_CHECK_TEXT(!node.is_null(), "node");
    return full_instance_path(node, slot_mgr);
}

std::string rtm_get_shift_register_ip_text(RNL_NODE node, const RTM_HIPI_SLOT_MGR *slot_mgr)
{
    return rtm_ip_segment(rtm_get_instance_hpath_of_rnl_node(node, slot_mgr), k_shift_register_ip_marker);
}

// If several markers occur, the last one in the table wins, whatever its place in the path. For
// "lpm_mult:m|lpm_divide:d|r" the text is "lpm_mult:m", because lpm_mult stands after lpm_divide
// in the table.
std::string rtm_get_slow_ip_text(RNL_NODE node, const RTM_HIPI_SLOT_MGR *slot_mgr)
{
    const std::string path = rtm_get_instance_hpath_of_rnl_node(node, slot_mgr);
    std::string text;
    for (const char *marker : k_slow_ip_markers)
        if (std::string segment = rtm_ip_segment(path, marker); !segment.empty())
            text = std::move(segment);
    return text;
}

bool RTM_REPORT::is_shift_register_ip_keeper(RNL_NODE keeper) const
{
    RTM_CHECK_TEXT(!keeper.is_null(), "keeper");
    const RTM_RNL_NETLIST &view = *m_flow_state->rnl_netlist();
    // Only a node that is not on a routing element and holds a register with this bit qualifies.
    // Both tests come before the instance path is built, which spares that work for the other
    // nodes.
    if (is_routing_element(keeper, view) || (keeper.get_flags() & k_members_reg_bit) == 0)
        return false;
    return full_instance_path(keeper, m_flow_state->hipi_slot_mgr()).find(k_shift_register_ip_marker) !=
           std::string::npos;
}

namespace {

// A node of a block that the host calls not fully registered (is_block) and whose constraint Fast
// Forward has not relaxed.
bool is_unrelaxed_block_node(const RTM_FLOW_STATE &fs, RNL_NODE node, bool (*is_block)(const CDB_ATOM_NODE *))
{
    RTM_CHECK_TEXT(!node.is_null(), "node");
    const RTM_RNL_NETLIST &view = *fs.rnl_netlist();
    if (is_routing_element(node, view))
        return false;
    const CDB_ATOM_NODE *atom = atom_of_rnl_node(node, view);
    // The null test protects is_block, which is therefore called only with a real atom.
    if (atom == nullptr || !is_block(atom))
        return false;
    const RTM_CONSTRAINT_GRAPH *cg = fs.constraint_graph();
    // Without a constraint graph there is no record of relaxed atoms, so the block counts as not
    // relaxed.
    return cg == nullptr || cg->m_ffc_relaxed_atoms.count(atom) == 0;
}

} // namespace

bool RTM_REPORT::is_underregistered_dsp_node(RNL_NODE node) const
{
    return is_unrelaxed_block_node(*m_flow_state, node, &CUT_HIPI_UTIL::is_dsp_not_sufficiently_registered);
}

bool RTM_REPORT::is_unregistered_ram_node(RNL_NODE node) const
{
    return is_unrelaxed_block_node(*m_flow_state, node, &CUT_HIPI_UTIL::is_unregistered_ram_node);
}

// Climbs the instance hierarchy and answers true at the first enclosing instance that is a FIFO
// IP. The node's own instance is not tested, since the walk starts at its parent.
bool RTM_REPORT::is_fifo_ip_node(RNL_NODE node) const
{
    RTM_CHECK_TEXT(!node.is_null(), "node");
    const RTM_RNL_NETLIST &view = *m_flow_state->rnl_netlist();
    if (is_routing_element(node, view))
        return false;
    const HDB_INSTANCE_NAME *iname = rtm_get_rnl_node_iname(node, m_flow_state->hipi_slot_mgr(), true);
    if (iname == nullptr)
        return false;
    for (const HDB_INSTANCE_NAME *p = iname->get_parent(); p != nullptr; p = p->get_parent()) {
        HDB_IP_INFO ip;
        // An ancestor that is no IP, or whose data cannot be read, does not end the climb; a FIFO
        // may still enclose it further up.
        if (!HDB_IP::is_iname_ip_instance(p) || !HDB_IP::get_basic_ip_info(p, ip))
            continue;
        if (RTM_CFG::RTM_REPORT_VERBOSE) {
            rtm_dbg_print("IP DETECTED: %s:", p->get_short_hpath(0).c_str());
            rtm_dbg_print("   Component Name = %s", ip.m_component_name.c_str());
            rtm_dbg_print("   Display Name = %s", ip.m_display_name.c_str());
            rtm_dbg_print("   Description = %s", ip.m_description.c_str());
            rtm_dbg_print("   Author = %s", ip.m_author.c_str());
            rtm_dbg_print("   Group = %s", ip.m_group.c_str());
            rtm_dbg_print("   Entity Name = %s", ip.m_entity_name.c_str());
        }
        // The whole display name is compared, so a longer name that only contains this word does
        // not count.
        if (ip.m_display_name == "FIFO")
            return true;
    }
    return false;
}

bool RTM_REPORT::is_slow_ip_node(RNL_NODE node) const
{
    RTM_CHECK_TEXT(!node.is_null(), "node");
    const RTM_RNL_NETLIST &view = *m_flow_state->rnl_netlist();
    if (is_routing_element(node, view))
        return false;
    const std::string path = full_instance_path(node, m_flow_state->hipi_slot_mgr());
    if (path.empty())
        return false;
    for (const char *marker : k_slow_ip_markers)
        if (path.find(marker) != std::string::npos)
            return true;
    return false;
}

bool RTM_REPORT::is_boundary_port_node(RNL_NODE node) const
{
    RTM_CHECK_TEXT(!node.is_null(), "node");
    const RTM_RNL_NETLIST &view = *m_flow_state->rnl_netlist();
    if (is_routing_element(node, view))
        return false;
    const CDB_ATOM_NODE *atom = atom_of_rnl_node(node, view);
    // A node without an atom is not a boundary port; for the rest the atom's type alone decides,
    // with no regard to register bits.
    return atom != nullptr && atom->get_atom_type() == 2;
}

// Runs one search along the fan-out and one along the fan-in of reg. Each result has its repeated
// nodes removed and is sorted by short name; nodes already in the caller's lists take part in both
// steps and stay in them.
void RTM_REPORT::find_asynchronous_transfer_registers(RNL_NODE reg, std::vector<RNL_NODE> &fan_out,
                                                      std::vector<RNL_NODE> &fan_in) const
{
    const RTM_RNL_NETLIST &view = *m_flow_state->rnl_netlist();
    const RTM_HIPI_SLOT_MGR *mgr = m_flow_state->hipi_slot_mgr();
    auto unique_by_short_name = [&](std::vector<RNL_NODE> &list) {
        std::vector<std::pair<std::string, RNL_NODE>> named;
        for (RNL_NODE n : list) {
            // Nodes are compared, not names, so two different nodes with the same short name both
            // stay. The stable sort then leaves them in the order in which they were found.
            bool seen = false;
            for (const auto &[name, known] : named)
                seen = seen || known == n;
            if (!seen)
                named.emplace_back(rtm_get_rnl_node_short_name(n, mgr, true), n);
        }
        std::stable_sort(named.begin(), named.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        list.clear();
        for (const auto &entry : named)
            list.push_back(entry.second);
    };
    for (bool forward : {true, false}) {
        std::vector<RNL_NODE> &list = forward ? fan_out : fan_in;
        // Each direction needs its own marks. The first search marks reg itself, so with shared
        // marks the second one would end at its first node.
        std::vector<uint8_t> visited(static_cast<size_t>(view.get_node_count()), 0);
        collect_asynchronous_transfer_registers(reg, forward, false, true, list, visited);
        unique_by_short_name(list);
    }
}

// Follows edges from start until a node stops the walk and reports that node only if a cut edge
// lies on the way. With reg -> a -cut-> r2 and reg -> r3, where r2 and r3 stop the walk, only r2
// is reported.
void RTM_REPORT::collect_asynchronous_transfer_registers(RNL_NODE start, bool forward, bool crossed_cut, bool is_start,
                                                         std::vector<RNL_NODE> &found,
                                                         std::vector<uint8_t> &visited) const
{
    const RTM_RNL_NETLIST &view = *m_flow_state->rnl_netlist();
    const RTM_HIPI_SLOT_MGR &mgr = *m_flow_state->hipi_slot_mgr();
    // Depth first in the order a recursive walk takes: a node's edges are taken in order, each
    // search finished before the next edge's.
    struct VISIT
    {
        RNL_NODE node;
        bool crossed_cut;
        bool is_start;
    };
    std::vector<VISIT> stack{{start, crossed_cut, is_start}};
    std::vector<VISIT> children;
    while (!stack.empty()) {
        const VISIT v = stack.back();
        stack.pop_back();
        const size_t id = static_cast<size_t>(v.node.get_id());
        // Node ids can reach past the size the caller chose, so the marks grow on demand.
        if (id >= visited.size())
            visited.resize(id + 1, 0);
        // A node is handled once, with the crossed_cut value of its first arrival. The result thus
        // depends on the visiting order, which is why that order is kept with care below.
        if (visited[id])
            continue;
        visited[id] = 1;
        bool stops;
        const TDB_NODE *tdb_node = view.get_tdb_node(v.node);
        const bool keeper_site = mgr.get_node_type(v.node) != RTM_NODE_TYPE_UNKNOWN;
        if (tdb_node != nullptr && rtm_is_timing_node(tdb_node)) {
            // A timing node normally ends the walk. The exceptions are sites of the three types
            // below that were not placed in advance; the walk passes through those.
            stops = true;
            if (keeper_site) {
                const RTM_HIPI_SLOT slot = RTM_HIPI_SLOT::make_keeper_slot(v.node, mgr);
                const RTM_NODE_TYPE t = slot.get_type();
                if ((t == RTM_NODE_TYPE_ITERM || t == RTM_NODE_TYPE_RE || t == RTM_NODE_TYPE_FREE_FF) &&
                    !slot.is_hipi_pre_placed())
                    stops = false;
            }
        } else if (!keeper_site) {
            stops = false;
        } else {
            const RTM_HIPI_SLOT slot = RTM_HIPI_SLOT::make_keeper_slot(v.node, mgr);
            // A register site that is no timing node stops the walk if it is a flip-flop site or
            // was placed in advance. A node that is neither a timing node nor a register site
            // never does.
            stops = slot.get_type() == RTM_NODE_TYPE_FF || slot.is_hipi_pre_placed();
        }
        // The start is exempt, because it is itself a register and would otherwise end the search
        // before its first edge.
        if (stops && !v.is_start) {
            // A register reached without a cut is not reported, yet it still ends this branch, so
            // nothing behind it is reached through it.
            if (v.crossed_cut)
                found.push_back(v.node);
            continue;
        }
        children.clear();
        const RNL_EDGE_RANGE edges = forward ? view.fanout_edges(v.node) : view.fanin_edges(v.node, RTM_FANIN_KIND_ALL);
        // Once set, crossed_cut stays set for everything further along the branch. Children get
        // is_start false, so a stopping rule applies to them in full.
        for (RNL_EDGE e : edges)
            children.push_back({forward ? view.get_dst_node(e) : view.get_src_node(e), v.crossed_cut || e.is_cut(), false});
        // Pushed in reverse because the stack hands out its last element first: children a, b are
        // stored as b, a, and the whole branch of a is finished before b is taken.
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
}
