// The "Critical Chain Details" table of one critical chain: one row per node of each path of the
// chain (what limits the path there, what kind of register location the node is, the register's
// number within the chain, the node itself as a location cell), the paths one after the other
// from the one that holds the critical long path, separated by rows of dashes. While it walks the
// nodes it fills the chain record: join points, required registers, synchronizers, power-up
// restrictions with their support registers, DSP and RAM blocks that are not fully registered,
// shift-register, FIFO and slow IP, unclocked routing registers, boundary ports, partition-crossing
// registers, atoms on global nets, the domain-boundary flag.
#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "host/store/rdb/rdb_constants.h"
#include "host/store/rdb/rdb_object.h"
#include "config/rtm_cfg.h"
#include "config/rtm_zsf.h"
#include "core/rtm_assert.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "device/rtm_vlat_info.h"
#include "flow/rtm_flow_state.h"
#include "graphs/rtm_dual_graph.h"
#include "netlist/rtm_netlist_paths.h"
#include "netlist/rtm_rnl_netlist.h"
#include "reports/rtm_report.h"
#include "graphs/rtm_constraint_graph.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "restrictions/rtm_partition_crossing.h"
#include "restrictions/rtm_synchronizer.h"
#include "timing/rtm_hold_paths.h"
#include "core/rtm_dbg.h"

namespace {

// Tooltips of the Register cell.
const char *const k_tip_required =
    "ALM register location that is required to be populated, usually the source or destination of an asynchronous "
    "transfer";
const char *const k_tip_synchronizer = "ALM register location that is required to be populated because it has been "
                                       "identified as a Metastability synchronizer register";
const char *const k_tip_register =
    "A register that is implemented in an ALM register, Vexel Register, or internal RAM or DSP register bank location";
const char *const k_tip_pin = "Top-level input/output ports in the design";
const char *const k_tip_hold = "A register (at an ALM or Vexel-Register location) that is unusable because placing a "
                               "register at this location would violate hold constraints";
const char *const k_tip_no_clock = "This Vexel-Register does not have access to a clock.";
const char *const k_tip_bypassed_alm = "ALM register location that is currently bypassed. The control signals may "
                                       "still be used for the adjoining Vexel-Register location";
const char *const k_tip_free_vexel = "Vexel-Register location that is currently unoccupied (available for retiming)";

// Bits of a node's get_flags() word. Either register bit means that the location holds a register;
// the pin bit decides the label only when neither register bit is set.
constexpr uint32_t k_pin_bit = 0x4000;
constexpr uint32_t k_reg_bit = 0x8000;
constexpr uint32_t k_reg2_bit = 0x10000;

// Gives the text of the Path Info column. The type of the entry's constraint edge is tried first;
// the entry's own flags count only when there is no edge or its type has no case here. It sets
// critical to true but never to false, so the caller has to pass in a fresh false for each entry.
std::string path_info(const RTM_NC_PATH_ENTRY &e, const RTM_REPORT &report, RTM_CRITICAL_CHAIN_INFO &info,
                      bool &critical)
{
    const RBF_EDGE *edge = e.m_node_edge;
    if (edge != nullptr) {
        switch (edge->get_type()) {
        case RBF_EDGE::DONT_TOUCH:
            return "Retiming Restriction";
        case RBF_EDGE::POWER_UP:
            return "Power-up Restriction";
        case RBF_EDGE::LATENCY:
            return "Latency Constraint";
        case RBF_EDGE::VLAT_LIMIT:
            // A side effect beyond the text: one such entry marks the whole chain record. The flag
            // is not cleared here, so build_critical_chain_details resets it before the walk.
            info.m_has_domain_boundary = true;
            return report.is_domain_boundary_entry(edge) ? "Domain Boundary Entry" : "Domain Boundary Exit";
        case RBF_EDGE::EXCEPTION:
            return "SDC Exception";
        default:
            // Edges of other types fall through to the flag tests below instead of getting a text
            // of their own.
            break;
        }
    }
    // The flags are not exclusive, so the order ranks them: an entry that is both an extension and
    // long reads as an extension, and one that is both short and long reads as short.
    if (e.m_is_extension)
        return "Extend to locatable node";
    if (e.m_is_short)
        return "Short Path";
    if (e.m_is_long && e.m_is_critical) {
        // Set only on this return, so an entry that is critical and long but also short or an
        // extension does not make its path the first one in the table.
        critical = true;
        return "Long Path (Critical)";
    }
    if (e.m_is_long)
        return "Long Path";
    return "Retiming Dependency";
}

// The Register label of a buried register by its atom.
std::string buried_label(const CDB_ATOM_NODE *atom)
{
    // The null test has to come first because the tests below call methods on the atom.
    if (atom == nullptr)
        return "REG (BURIED)";
    if (atom->is_ram())
        return "REG (RAM)";
    if (atom->is_lutram())
        return "REG (LUTRAM)";
    if (CUT_HIPI_UTIL::is_a_mac(atom))
        return "REG (DSP)";
    // Tested before the plain is_ff() below, so that an atom which passes both tests is shown as
    // an I/O register and not as a bare "REG".
    if (CUT_ATOM_UTIL::is_periphery_ff(atom) || atom->is_io())
        return "REG (I/O)";
    if (CUT_HIPI_UTIL::is_a_sdm(atom))
        return "REG (SDM)";
    if (atom->is_pll())
        return "REG (PLL)";
    if (atom->is_ff())
        return "REG";
    return "REG (BURIED)";
}

// Returns a pointer to the value inside the map, or null when the key is absent. The pointer
// refers to the map's own storage, so the callers read the number at once, before they insert
// anything.
template <class MAP, class KEY>
auto *find_value(MAP &map, const KEY &key)
{
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

} // namespace

// Gives numbers to the first and last entries of the paths, counted from 1 in order of first
// appearance. Two paths A..B and B..C give A=1, B=2 and C=3, because B is found again under its
// key. Nothing is cleared here: the two containers match, number n being element n-1 of
// m_join_points, only if both were empty before the call.
void RTM_REPORT::number_join_points(const RTM_NC_ENTRY_PATH_LIST &paths, RTM_CRITICAL_CHAIN_INFO &info)
{
    int32_t next = 1;
    for (const RTM_NC_ENTRY_PATH &path : paths) {
        if (path.empty())
            continue;
        // In a path with a single entry both pointers are the same; the second pass finds the key
        // that the first one stored and adds nothing.
        for (const RTM_NC_PATH_ENTRY *e : {&path.front(), &path.back()}) {
            const RTM_JOIN_POINT_KEY key = RTM_JOIN_POINT_KEY::of(*e);
            if (find_value(info.m_path_entry_to_join_point_hash, key) != nullptr)
                continue;
            // The number advances only on a real insertion, in step with the push_back, so the
            // numbers have no gaps.
            info.m_path_entry_to_join_point_hash.insert(key, next++);
            info.m_join_points.push_back(*e);
        }
    }
}

// Builds the identity by which entries of different paths are recognized as the same join point. A
// node takes precedence; without one the first edge present is used, in the order node edge, start
// edge, end edge. Entries with neither node nor edge all share the default key.
RTM_JOIN_POINT_KEY RTM_JOIN_POINT_KEY::of(const RTM_NC_PATH_ENTRY &e)
{
    RTM_JOIN_POINT_KEY k;
    if (e.has_node()) {
        k.m_node = static_cast<uintptr_t>(e.m_rnl_node.get_bits());
    } else if (const RBF_EDGE *edge = e.m_node_edge ? e.m_node_edge : (e.m_start_edge ? e.m_start_edge : e.m_end_edge)) {
        // The key holds the ends of the edge and not the edge itself, so two edges that run
        // between the same pair of nodes in the same direction count as one join point.
        k.m_src = edge->get_src_node_id();
        k.m_dst = edge->get_dst_node_id();
    }
    return k;
}

// Tells on which side of a variable-latency domain the limit lies. False also covers a null edge,
// an edge of another type and a missing dual graph, so it means "exit" only for a caller that has
// already checked the type, as path_info does.
bool RTM_REPORT::is_domain_boundary_entry(const RBF_EDGE *edge) const
{
    if (edge == nullptr || edge->get_type() != RBF_EDGE::VLAT_LIMIT || m_flow_state == nullptr ||
        m_flow_state->dual_graph() == nullptr)
        return false;
    const RDG_NODE_ID host = m_flow_state->dual_graph()->get_host_node_id();
    RTM_CHECK_TEXT(host != RDG_INVALID_NODE_ID, "m_host_node_id != RDG_INVALID_NODE_ID");
    // The host node is expected at one end of the edge, and the other end is the node to look up.
    // With host H, both H->7 and 7->H give node 7; from_host keeps the direction.
    const bool from_host = static_cast<RDG_NODE_ID>(edge->get_src_node_id()) == host;
    const uint32_t vlat_node = from_host ? edge->get_dst_node_id() : edge->get_src_node_id();
    // The kind that limits the node in the edge's direction decides: registers enter an input-side
    // domain (or a RAM's read side) from the host node, and leave an output-side domain (or a RAM's
    // write side) towards it.
    const RTM_VLAT_TYPE type = m_flow_state->vlat_info()->get_vlat_info_node(vlat_node).get_limiting_vlat_type(from_host ? 0 : 1);
    // For an edge that leaves the host, IN_VLAT or RAM_READ_VLAT gives an entry and the remaining
    // kinds an exit. For an edge towards the host the two answers swap.
    if (type == IN_VLAT || type == RAM_READ_VLAT)
        return from_host;
    return !from_host;
}

// Moves the collected rows into the table, beginning with path start and wrapping around. With
// three paths and start 1 the order is 1, 2, 0, with a separator before the second and the third.
// Without paths the loop does not run, so the modulo never sees a zero.
void RTM_REPORT::add_critical_chain_path_rows(RDB_TABLE_OBJECT *table, std::vector<std::vector<RDB_TABLE_ROW *>> &rows,
                                              const std::string &separator, size_t start)
{
    const size_t n = rows.size();
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) {
            RTM_CHECK_TEXT(table->is_writable(), "is_writable()");
            auto *sep = new RDB_TABLE_ROW(4);
            for (int c = 0; c < 4; ++c)
                sep->push_back(new RDB_TABLE_STRING_ELEMENT(separator));
            if (sep->size() != table->get_number_of_columns()) {
                // The separator belongs to no table yet at this point, so it has to be deleted
                // here before the error is raised.
                delete sep;
                RTM_INTERNAL_ERROR("Error: Column count of the inserted row is different from the table defined value.");
            }
            table->add_row(sep);
        }
        for (RDB_TABLE_ROW *row : rows[(start + i) % n])
            table->add_row(row);
        // The table has taken these row pointers, so the list drops them and each row is held in
        // one place only.
        rows[(start + i) % n].clear();
    }
}

// Rows are gathered per path first and enter the table at the end, because only the complete walk
// tells which path has to come first. The lists in info and report_timing_names are appended to,
// not emptied; only the register numbers and the domain-boundary flag are reset here.
void RTM_REPORT::build_critical_chain_details(RDB_TABLE_OBJECT *&table, int nc_type, const RTM_NC_ENTRY_PATH_LIST &paths,
                                              RTM_CRITICAL_CHAIN_INFO &info,
                                              std::vector<std::string> &report_timing_names)
{
    // Register IDs are local to one chain, so numbers left from an earlier chain must go, or its
    // registers would show up here with old IDs.
    m_register_numbers.clear();
    info.nc_type = nc_type;
    info.m_has_domain_boundary = false;
    table = rdb_create_rdb_tcl_table("Critical Chain Details");
    {
        auto *header = new RDB_TABLE_ROW(4);
        for (const char *h : {"Path Info", "Register", "Register ID", "Element"})
            header->push_back(new RDB_TABLE_STRING_ELEMENT(h));
        table->add_row(header);
    }
    // Such a chain keeps a table with just the header. The return comes before the flow-state
    // check, so this case works without a flow state.
    if (nc_type == RTM_CHAIN::NONE_TYPE)
        return;
    RTM_CHECK_TEXT(m_flow_state != nullptr && m_flow_state->rnl_netlist() != nullptr &&
                       m_flow_state->hipi_slot_mgr() != nullptr,
                   "flow_state");
    const RTM_RNL_NETLIST &view = *m_flow_state->rnl_netlist();
    const RTM_HIPI_SLOT_MGR &mgr = *m_flow_state->hipi_slot_mgr();
    // The dual graph may be null, and so may the synchronizer slots, the partition-crossing
    // registers and the global drivers below; each use tests for that and skips its step.
    const RTM_DUAL_GRAPH *dg = m_flow_state->dual_graph();
    const bool ffc = m_flow_state->m_zsf != nullptr && m_flow_state->m_zsf->is_fast_forward_flow();
    // Matches names that end in "lsim[" plus exactly one digit plus "]", so lsim[3] matches and
    // lsim[12] does not. It is static so that the expression is compiled only once.
    static const std::regex lsim(".*lsim\\[\\d\\]$");
    const RTM_SYNCHRONIZER::SLOT_SET *synchronizer_slots =
        m_flow_state->m_synchronizer ? &m_flow_state->m_synchronizer->get_synchronizer_slots() : nullptr;
    const RTM_PARTITION_CROSSING_REGISTERS *partition_crossing = m_flow_state->m_partition_crossing_registers.get();
    const RTM_GLOBAL_NET_DRIVERS *global_drivers =
        m_flow_state->dont_touch_mgr_available() ? &m_flow_state->m_dont_touch_mgr->get_global_net_drivers() : nullptr;

    // Has to run before the walk, which looks up the join-point number of each power-up entry.
    number_join_points(paths, info);
    int32_t counter = 1;
    // Stays 0 when no entry is critical, so the paths then keep their given order. If several
    // paths contain a critical entry, the last of them wins.
    size_t critical_path = 0;
    std::vector<std::vector<RDB_TABLE_ROW *>> rows;
    for (size_t p = 0; p < paths.size(); ++p) {
        std::vector<RDB_TABLE_ROW *> path_rows;
        for (const RTM_NC_PATH_ENTRY &e : paths[p]) {
            bool critical = false;
            const std::string info_text = path_info(e, *this, info, critical);
            if (critical)
                critical_path = p;
            if (e.m_node_edge != nullptr && e.m_node_edge->get_type() == RBF_EDGE::POWER_UP && e.has_node()) {
                RTM_POWER_UP_RESTRICTION_INFO pu;
                pu.m_node = e.m_rnl_node;
                // A restriction counts as forward when its edge starts at the host node. Without a
                // dual graph the direction is unknown and is stored as not forward.
                pu.m_is_forward = dg != nullptr && static_cast<RDG_NODE_ID>(e.m_node_edge->get_src_node_id()) ==
                                                       dg->get_host_node_id();
                // Only entries at the ends of paths were numbered. Another entry is stored under
                // 0, a number that number_join_points never gives out because it starts at 1, and
                // a later entry with the same key then reads that 0.
                const RTM_JOIN_POINT_KEY key = RTM_JOIN_POINT_KEY::of(e);
                if (const int32_t *n = find_value(info.m_path_entry_to_join_point_hash, key))
                    pu.m_join_point = *n;
                else
                    info.m_path_entry_to_join_point_hash.insert(key, 0);
                if (const RTM_CONSTRAINT_GRAPH *cg = m_flow_state->constraint_graph(); cg != nullptr && dg != nullptr) {
                    // The set removes repeated edge ids and fixes their order, so the support
                    // registers come out once per edge and in ascending order of edge id.
                    std::set<int32_t> group;
                    cg->collect_power_up_group_of_edge(e.m_node_edge, group);
                    for (int32_t id : group) {
                        // -1 marks the absence of a dual-graph edge and must not be used as an
                        // index into the graph.
                        if (id == -1)
                            continue;
                        // The way from a constraint to a register location: dual-graph edge id,
                        // then the slot id on that edge, then the keeper site of the slot. A slot
                        // without a site breaks the support set and is treated as an internal
                        // error.
                        const RTM_HIPI_SLOT slot = mgr.get_slot_from_slot_id(
                            static_cast<int>(dg->get_edge(static_cast<RDG_EDGE_ID>(id)).get_hipi_slot_id()));
                        const RNL_NODE edge_node = slot.get_keeper_site(mgr);
                        RTM_CHECK_TEXT(!edge_node.is_null(), "edge_node != nullptr");
                        pu.m_support_set.push_back(edge_node);
                    }
                }
                if (RTM_CFG::RTM_INITIAL_CONDITION_DONT_CARE_VERBOSE) {
                    rtm_dbg_print("Processing power-up restriction at node %s, joint point #%d",
                                  rnl_node_name(e.m_rnl_node, view).c_str(), pu.m_join_point);
                    std::string support;
                    for (RNL_NODE s : pu.m_support_set)
                        support += "\n\t\t" + rnl_node_name(s, view);
                    rtm_dbg_print("The support set: %s", support.c_str());
                }
                info.m_power_up_restrictions.push_back(pu);
            }
            std::string label, tooltip, reg_id, name;
            HDB_INSTANCE_NAME *iname = nullptr;
            bool ff_without_register = false;
            if (e.has_node()) {
                const RNL_NODE n = e.m_rnl_node;
                const uint32_t flags = n.get_flags();
                const CDB_ATOM_NODE *atom = atom_of_rnl_node(n, view);
                const int type = mgr.get_node_type(n);
                const bool ff_site = type == RTM_NODE_TYPE_FF || type == RTM_NODE_TYPE_FREE_FF;
                const bool holds_register = (flags & (k_reg_bit | k_reg2_bit)) != 0;
                name = rnl_node_name(n, view);
                // A node of unknown type is no register location. It gets no label and no register
                // ID, but its row and the membership tests after this block still apply to it.
                if (type != RTM_NODE_TYPE_UNKNOWN) {
                    if (holds_register) {
                        const int slot = mgr.get_anchor_id_of_keeper(n);
                        // Without a dual graph the id becomes -1, which the sign tests below treat
                        // as "no edge"; the register can then be neither checked nor labelled as
                        // required.
                        const RDG_EDGE_ID rdg_edge = dg ? dg->get_rdg_edge_id_of_slot_id(slot) : RDG_EDGE_ID(-1);
                        // The order of this chain is the priority of the labels: buried register,
                        // synchronizer, required register, plain register. Only k_reg_bit leads to
                        // the buried label; a buried node with just k_reg2_bit goes on to the
                        // later cases.
                        if ((flags & k_reg_bit) && type == RTM_NODE_TYPE_BURIED) {
                            label = buried_label(atom);
                            tooltip = k_tip_register;
                        } else if (synchronizer_slots != nullptr && synchronizer_slots->contains(static_cast<uint32_t>(slot))) {
                            label = "REG (Metastability required)";
                            tooltip = k_tip_synchronizer;
                            // A synchronizer register must not be retimed away, so its dual-graph
                            // edge, if there is one, has to demand at least one register. Anything
                            // else means that the graph and the synchronizer list disagree.
                            RTM_CHECK_TEXT(rdg_edge < 0 || dg->get_edge(rdg_edge).get_reg_min() > 0,
                                           "rdg_edge_id == 0xffffffff || dual_graph->get_edge(rdg_edge_id).get_reg_min() > 0");
                            // A chain of this type still shows the label but leaves the record's
                            // list alone.
                            if (nc_type != RTM_CHAIN::PATH_LIMIT_TYPE)
                                info.m_synchronizer_registers.push_back(n);
                        } else if (rdg_edge >= 0 && dg->get_edge(rdg_edge).get_reg_min() > 0) {
                            label = "REG (required)";
                            tooltip = k_tip_required;
                            // The label depends only on the edge's minimum, while the list is
                            // narrower: it is filled in the fast-forward flow, for ALM flip-flop
                            // sites, and not for path-limit chains.
                            if (ffc && nc_type != RTM_CHAIN::PATH_LIMIT_TYPE && ff_site)
                                info.m_required_registers.push_back(n);
                        } else {
                            label = type == RTM_NODE_TYPE_FF   ? RDB_RTM_ALM_REGISTER
                                    : type == RTM_NODE_TYPE_RE ? RDB_RTM_VEXEL_REGISTER
                                                               : "REG";
                            tooltip = k_tip_register;
                        }
                    } else if (flags & k_pin_bit) {
                        // Reached only without a register bit, so a pin location that holds a
                        // register is labelled as a register.
                        label = "PIN";
                        tooltip = k_tip_pin;
                    } else if (!e.m_is_usable) {
                        // Unusable ranks above the missing clock: a location with both problems
                        // reads as a hold case and does not enter m_no_clock_nodes.
                        label = "unusable (hold)";
                        tooltip = k_tip_hold;
                    } else if (e.m_has_no_clock_access) {
                        label = std::string(RDB_RTM_BYPASSED_VEXEL_REGISTER) + " (No Clock)";
                        tooltip = k_tip_no_clock;
                        info.m_no_clock_nodes.push_back(n);
                    } else if (ff_site) {
                        label = RDB_RTM_BYPASSED_ALM_REGISTER;
                        tooltip = k_tip_bypassed_alm;
                    } else if (type == RTM_NODE_TYPE_RE) {
                        label = RDB_RTM_BYPASSED_VEXEL_REGISTER;
                        tooltip = k_tip_free_vexel;
                    }
                    // These tests are independent of each other and of the label, so one node can
                    // enter several lists. Nothing filters repeats: a node that ends one path and
                    // starts the next is entered once for each path.
                    if (is_shift_register_ip_keeper(n))
                        info.m_shift_register_ip_nodes.push_back(n);
                    if (is_underregistered_dsp_node(n))
                        info.m_underregistered_dsp_nodes.push_back(n);
                    if (is_unregistered_ram_node(n))
                        info.m_unregistered_ram_nodes.push_back(n);
                    if (is_fifo_ip_node(n))
                        info.m_fifo_ip_nodes.push_back(n);
                    // Only pins and registers on the critical long path are collected; bypassed
                    // locations are left out although they have rows.
                    if (RTM_CFG::RTM_REPORT_GENERATE_REPORT_TIMING_TCL && (flags & (k_pin_bit | k_reg_bit | k_reg2_bit)) &&
                        e.m_is_long && e.m_is_critical)
                        report_timing_names.push_back(name);
                    ff_without_register = type == RTM_NODE_TYPE_FF && (flags & (k_pin_bit | k_reg_bit | k_reg2_bit)) == 0;
                    if (holds_register) {
                        // A register met again, for instance at the join of two paths, shows the
                        // ID it got the first time. The lookup goes by node name, so the name has
                        // to stay the same throughout the walk.
                        if (const int32_t *known = find_value(m_register_numbers, name)) {
                            reg_id = "#" + std::to_string(*known);
                        } else {
                            m_register_numbers.insert(name, counter);
                            // A buried register of a RAM, DSP or LUTRAM block also has its number
                            // entered under the path of the block's atom. Both insertions come
                            // before the counter moves on, so they carry the same number.
                            if (atom != nullptr && rtm_is_buried_register(mgr, n) &&
                                (atom->is_ram() || CUT_HIPI_UTIL::is_a_mac(atom) || atom->is_lutram()))
                                m_register_numbers.insert(atom->get_string_hpath(), counter);
                            reg_id = "#" + std::to_string(counter++);
                        }
                    }
                }
                // From here on the tests lie outside the node-type check and also cover nodes that
                // are no register location.
                if (is_slow_ip_node(n))
                    info.m_slow_ip_nodes.push_back(n);
                if (is_boundary_port_node(n))
                    info.m_boundary_port_nodes.push_back(n);
                if (atom != nullptr && partition_crossing != nullptr && partition_crossing->is_partition_crossing_register(atom))
                    info.m_partition_crossing_nodes.push_back(n);
                // A node that drives a global net cannot take a register.
                if (global_drivers != nullptr)
                    if (const TDB_NODE *tdb_node = view.get_tdb_node(n))
                        if (const CDB_ATOM_OTERM *oterm = tdb_node->get_oterm();
                            oterm != nullptr && global_drivers->find(oterm) != global_drivers->end())
                            info.m_global_routing_atoms.push_back(oterm->get_atom());
                iname = rtm_get_rnl_node_iname(n, &mgr, true);
            }
            // The row is dropped only after the lists and numbers have been updated. A hidden
            // register therefore still uses up an ID, and the IDs shown can skip a number. Entries
            // without a node have an empty name, which does not match, so they keep their row.
            if (std::regex_match(name, lsim))
                continue;
            auto *row = new RDB_TABLE_ROW(4);
            row->push_back(new RDB_TABLE_STRING_ELEMENT(info_text));
            auto *reg = new RDB_TABLE_STRING_ELEMENT(label);
            if (!tooltip.empty())
                reg->set_tooltip(tooltip);
            row->push_back(reg);
            row->push_back(new RDB_TABLE_STRING_ELEMENT(reg_id));
            RDB_TABLE_LOCATION_SCHEMA_ELEMENT *loc = rdb_create_table_element_from_iname(iname);
            // For an ALM flip-flop site without a register or pin, the node's own name replaces
            // the hierarchy path of the location cell.
            if (ff_without_register)
                loc->set_hierarchy_path(name);
            loc->set_string(name);
            row->push_back(loc);
            path_rows.push_back(row);
        }
        // Pushed even when the path gave no rows, so that an index into rows equals the path index
        // that critical_path holds.
        rows.push_back(std::move(path_rows));
    }
    // The separators go in as a fixed "---" because the column widths are known only once all rows
    // are in the table. The loops below measure the columns and then stretch these cells.
    add_critical_chain_path_rows(table, rows, "---", critical_path);
    // Separators as wide as the widest text of their column.
    std::vector<size_t> width(4, 3);
    for (const auto &row : *table)
        for (size_t c = 0; c < row->size() && c < 4; ++c)
            width[c] = std::max(width[c], row->get_cell(c)->get_text().size());
    // Separators are recognized by their text alone. In a column whose longest text has 20
    // characters, "---" becomes 20 dashes; three is the smallest width, so a separator never
    // shrinks.
    for (const auto &row : *table)
        for (size_t c = 0; c < row->size() && c < 4; ++c)
            if (auto *cell = dynamic_cast<RDB_TABLE_STRING_ELEMENT *>(row->get_cell(c));
                cell != nullptr && cell->get_string() == "---")
                cell->set_string(std::string(width[c], '-'));
}
