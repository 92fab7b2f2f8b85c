// Hold paths besides the constraints: the hold-only mode that records every path that fails or
// meets hold and writes them as logs, the texts of a path (cell ports by the device pins they were
// fitted to, routing elements by kind, each with its offset from the path's first node), and the
// enumeration of the failing paths behind one dual-graph node for Fast Forward.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/dbs/dbs_translator.h"
#include "host/device/device/dev_device.h"
#include "host/device/device/dev_symbols.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/device/dygr/dygr_route_info.h"
#include "host/support/gen/fio_path.h"
#include "host/support/gen/gen_file_io.h"
#include "host/support/msg/msg_post.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "host/device/u2b2/u2b2_port_map.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "core/rtm_dbg.h"
#include "graphs/rtm_dual_graph.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "timing/rtm_hold_paths.h"
#include "netlist/rtm_misc.h"
#include "netlist/rtm_netlist.h"

namespace {

// Renders hold paths as text and writes them to four logs, and also starts hold path searches and
// keeps the dynamic hold failure list. report_all_hold_paths visits the nodes with recording on,
// then write_hold_path_logs turns each recorded path into a line through hold_path_to_string.
// Places travel between these steps as strings of the form X<n>_Y<n>_, built by location_of or
// get_routing_element_location_name and read back by parse_x_y_from_name to compute offsets.
// enumerate_hold_paths instead starts from one dual-graph node and hands its caller's path list to
// the search.
const char *const HOLD_LOG_FILES[4] = {"hold_violating_paths.log", "hold_satisfying_paths.log",
                                       "hold_violating_paths_verbose.log", "hold_satisfying_paths_verbose.log"};

// The device pin a port was fitted to, by map kind; false when the port has no mapping.
template <class TERM>
bool port_map_name(const TERM *term, int kind, const U2B2_PORT_MAP_DB *db, const DBCM_BUNDLE *bundle,
                   std::string &name)
{
    // Without the port map, the device bundle or the term, a port counts as unmapped, so logs can
    // still be written with fewer entries.
    if (term == nullptr || db == nullptr || bundle == nullptr || bundle->get_device() == nullptr)
        return false;
    const std::vector<uint32_t> values = db->get(U2B2_LOGICAL_PORT_FACTORY::create(term), kind);
    if (values.empty())
        return false;
    // When a port maps to several pins, the first one stands for it.
    name = bundle->get_device()->get_pin_name(values.front());
    return true;
}

} // namespace

// Cuts at the first colon, so "a:b:c" gives "a"; a string without a colon is an internal check
// failure, not an empty result.
std::string string_before_colon(const std::string &str)
{
    const size_t colon_pos = str.find(':');
    RTM_CHECK_TEXT(colon_pos != str.npos, "colon_pos != str.npos");
    return str.substr(0, colon_pos);
}

bool parse_x_y_from_name(const std::string &str, int &x, int &y)
{
    // The decimal number between position `at` + 1 and the next '_' after it.
    auto number_after = [&](size_t at, int &out) {
        if (at == str.npos)
            return false;
        const size_t underscore = str.find('_', at);
        // The number must be closed by an underscore and must not be empty, which also makes
        // reading digits[0] below valid.
        if (underscore == str.npos || underscore == at + 1)
            return false;
        const std::string digits = str.substr(at + 1, underscore - at - 1);
        const size_t first = digits[0] == '-' ? 1 : 0;
        // Rejects a lone minus sign, anything over ten characters including the sign, and any
        // character that is not a digit.
        if (first == digits.size() || digits.size() > 10 ||
            digits.find_first_not_of("0123456789", first) != std::string::npos)
            return false;
        out = std::atoi(digits.c_str());
        return true;
    };
    int px = 0, py = 0;
    // The last X and the last Y are used. In "X12_Y7_foobar" the X at 0 and the underscore at 3
    // enclose 12, and the Y at 4 and the underscore at 6 enclose 7. A later capital X or Y in the
    // text would be taken instead.
    if (!number_after(str.rfind('X'), px) || !number_after(str.rfind('Y'), py))
        return false;
    // Written only after both numbers parse, so a failed call leaves the caller's x and y as they
    // were.
    x = px;
    y = py;
    return true;
}

void append_hold_path_entry(std::string &text, const std::string &type, const std::string &name,
                            const std::string &reference, const std::string &location)
{
    if (!text.empty())
        text += " --> ";
    text += type + ": " + name;
    // Offsets from the reference when both places can be read; without them the entry stands alone.
    int x = 0, y = 0, ref_x = 0, ref_y = 0;
    if (!parse_x_y_from_name(location, x, y) || !parse_x_y_from_name(reference, ref_x, ref_y))
        return;
    char buf[64];
    // The offset is location minus reference: X5_Y3_ against X2_Y7_ appends " (3, -4)".
    std::snprintf(buf, sizeof buf, " (%d, %d)", x - ref_x, y - ref_y);
    text += buf;
}

bool RTM_HOLD::get_routing_element_location_name(DEV_GLOBAL_ID gid, std::string &type_prefix,
                                                 std::string &location) const
{
    const DYGR_ROUTE_ELEMENT *e = m_route_info ? m_route_info->get_route_element(gid) : nullptr;
    if (e == nullptr)
        return false;
    type_prefix = dsym_dev_element_enum_to_name_or_empty(e->get_element_enum());
    char buf[64];
    // The underscore after the Y number is required by parse_x_y_from_name, and the suffix has no
    // capital X or Y that could shadow the coordinates.
    std::snprintf(buf, sizeof buf, "X%d_Y%d_foobar", e->get_x(), e->get_y());
    location = buf;
    return true;
}

DEV_GLOBAL_ID RTM_HOLD::routing_gid(RNL_NODE node) const
{
    const DEV_GLOBAL_ID gid = m_hipi_slot_mgr->get_node_gid(node);
    // Cell nodes come back as the illegal id, which callers use to tell them from routing
    // elements.
    return rtm_is_re_gid(gid) ? gid : DEV_ILLEGAL_GLOBAL_ID;
}

// A routing element's location text; a cell node's name behind the block coordinates of its
// placed atom ("X%d_Y%d_<name>"); empty for a node without a place.
std::string RTM_HOLD::location_of(RNL_NODE node) const
{
    const DEV_GLOBAL_ID gid = routing_gid(node);
    std::string prefix, location;
    if (gid != DEV_ILLEGAL_GLOBAL_ID)
        return get_routing_element_location_name(gid, prefix, location) ? location : std::string();
    const CDB_ATOM_NODE *atom = atom_of_rnl_node(node, *m_view);
    // A missing atom, missing die data and an atom whose location has no coordinates all give the
    // empty string, and callers then substitute a reference.
    int x = 0, y = 0;
    if (atom == nullptr || m_die_info == nullptr ||
        !m_die_info->get_gid_xy(static_cast<DEV_GLOBAL_ID>(atom->get_location_index()), x, y))
        return std::string();
    // Only the place: the node's name is the user's and may hold letters X and Y of its own.
    char buf[48];
    // The closing underscore ends the Y number for the parser.
    std::snprintf(buf, sizeof buf, "X%d_Y%d_", x, y);
    return buf;
}

// Builds one line from the path's nodes in order. A routing element gives one entry, while a cell
// node gives up to two, one for each map kind that names a pin. A node with no mapped pin is left
// out unless it is a buried register.
std::string RTM_HOLD::hold_path_to_string(const RTM_HOLD_PATH &path, const std::string &reference) const
{
    std::string text;
    for (RNL_NODE node : path) {
        const DEV_GLOBAL_ID gid = routing_gid(node);
        std::string prefix, location;
        // A routing node whose element cannot be looked up falls through and is treated as a cell
        // node.
        if (gid != DEV_ILLEGAL_GLOBAL_ID && get_routing_element_location_name(gid, prefix, location)) {
            append_hold_path_entry(text, "ROUTING", prefix, reference, location);
            continue;
        }
        const TDB_NODE *tdb_node = m_view->get_tdb_node(node);
        const CDB_ATOM_NODE *atom = atom_of_rnl_node(node, *m_view);
        const std::string type = atom ? DBS_TRANSLATOR::get_debug_string_name(atom->get_atom_type()) : "UNKNOWN_ATOM_TYPE";
        // A node without a place is shown at the reference (offset 0, 0).
        location = location_of(node);
        if (location.empty())
            location = reference;
        const CDB_ATOM_ITERM *iterm = tdb_node ? tdb_node->get_iterm() : nullptr;
        const CDB_ATOM_OTERM *oterm = tdb_node ? tdb_node->get_oterm() : nullptr;
        std::string name0, name1;
        bool appended = false;
        if (iterm != nullptr) {
            const bool has1 = port_map_name(iterm, 1, m_port_map_db, m_bundle, name1);
            bool has0 = port_map_name(iterm, 0, m_port_map_db, m_bundle, name0);
            // When both map kinds name the same pin, it is shown once.
            if (has1 && has0 && name0 == name1)
                has0 = false;
            // An input lists the kind 1 pin before the kind 0 pin; the output branch below uses
            // the opposite order.
            if (has1)
                append_hold_path_entry(text, type, name1, reference, location);
            if (has0)
                append_hold_path_entry(text, type, name0, reference, location);
            appended = has0 || has1;
        } else if (oterm != nullptr) {
            const bool has1 = port_map_name(oterm, 1, m_port_map_db, m_bundle, name1);
            bool has0 = port_map_name(oterm, 0, m_port_map_db, m_bundle, name0);
            if (has1 && has0 && name0 == name1)
                has0 = false;
            if (has0)
                append_hold_path_entry(text, type, name0, reference, location);
            if (has1)
                append_hold_path_entry(text, type, name1, reference, location);
            appended = has0 || has1;
        }
        // A buried register without a mapped pin would otherwise vanish from the path, so it gets
        // a fixed label.
        if (!appended && node.is_reg() && m_hipi_slot_mgr->get_node_type(node) == RTM_NODE_TYPE_BURIED)
            append_hold_path_entry(text, type, "buried register", reference, location);
    }
    return text;
}

std::string RTM_HOLD::write_hold_path_logs() const
{
    std::set<std::string> sorted[2];
    std::vector<std::string> all[2];
    const std::vector<RTM_HOLD_PATH> *lists[2] = {&m_violating_paths, &m_satisfying_paths};
    for (int k = 0; k < 2; ++k)
        for (const RTM_HOLD_PATH &path : *lists[k]) {
            std::string reference = path.empty() ? std::string() : location_of(path.front());
            // With the origin as reference, the printed offsets equal the absolute coordinates.
            if (reference.empty())
                reference = "X0_Y0_";
            const std::string text = hold_path_to_string(path, reference);
            // The set sorts the lines and drops repeats for the short logs; the vector keeps every
            // path in recorded order for the verbose ones.
            sorted[k].insert(text);
            all[k].push_back(text);
        }
    // Each log whole or not at all (through a temporary file beside it); a log that cannot be
    // written is reported, and the others are still written.
    std::string first_error;
    // Files 0 and 1 are the short violating and satisfying logs, files 2 and 3 their verbose
    // versions, so f - 2 selects the matching list: file 3 takes all[1], the satisfying paths.
    for (int f = 0; f < 4; ++f) {
        std::string text;
        if (f < 2)
            for (const std::string &line : sorted[f])
                text.append(line).push_back('\n');
        else
            for (const std::string &line : all[f - 2])
                text.append(line).push_back('\n');
        const std::string error = gen_write_file(fio_get_unc_full_path(HOLD_LOG_FILES[f]), text);
        if (error.empty())
            continue;
        MSG_E msg;
        msg.fill_args("Cannot write the hold path log: %1!s!/ERTM_HOLD_LOG_WRITE", error);
        msg.post();
        rtm_dbg_print("Cannot write the hold path log: %s", error.c_str());
        // Only the first failure is returned, but each one has been posted and printed.
        if (first_error.empty())
            first_error = error;
    }
    return first_error;
}

bool RTM_HOLD::report_all_hold_paths()
{
    rtm_get_or_create_a2c_interface();
    // One visited record serves the whole sweep, so it carries over from each starting node to the
    // next.
    VISITED visited = make_visited();
    PATH_STACK stack;
    m_record_paths = true;
    for (int id = 0; id < m_view->get_node_count(); ++id)
        visit_node(id, visited, stack);
    // Recording is switched off again before the logs are written, so it covers just this sweep.
    m_record_paths = false;
    return write_hold_path_logs().empty();
}

// Walks the incoming dual-graph edges of the destination and searches from the keeper site behind
// each edge's slot. The same target and path list go to every search.
void RTM_HOLD::enumerate_hold_paths(int32_t dst_rdg_node, int32_t target, std::vector<RTM_NC_PATH> *paths_of_interest)
{
    rtm_get_or_create_a2c_interface();
    RTM_CHECK_TEXT(dst_rdg_node >= 0 && static_cast<uint32_t>(dst_rdg_node) < m_dual_graph->get_num_nodes(),
                   "node_id < static_cast<RDG_NODE_ID>(m_nodes.size())");
    const RDG_NODE &node = m_dual_graph->get_node(dst_rdg_node);
    for (auto it = node.begin_in_edges(*m_dual_graph); it != node.end_in_edges(*m_dual_graph); ++it) {
        const RDG_EDGE &edge = m_dual_graph->get_edge(*it);
        const int slot_id = static_cast<int>(edge.get_hipi_slot_id());
        // The slot id doubles as a node id of the view; an id outside the view gives a null
        // anchor, which the check below reports.
        const RNL_NODE anchor = slot_id >= 0 && slot_id < m_view->get_node_count() ? m_view->get_node(slot_id) : RNL_NODE();
        RTM_CHECK_TEXT(!anchor.is_null(), "anchor_node != nullptr");
        const RNL_NODE keeper = m_hipi_slot_mgr->get_keeper_site_of_anchor(anchor);
        // An anchor without a keeper site has no node to search from, so its edge is passed over.
        if (keeper.is_null())
            continue;
        if (RTM_CFG::RTM_STATIC_HOLD_VERBOSE)
            rtm_dbg_print("Enumerating hold paths for dst_node %s", rnl_node_name(keeper, *m_view).c_str());
        enumerate_hold_paths_from_node(keeper, target, paths_of_interest);
    }
}

void RTM_HOLD::enumerate_hold_paths_from_node(RNL_NODE keeper, int32_t target, std::vector<RTM_NC_PATH> *paths_of_interest)
{
    // Visited marks and stack are made anew for each keeper, so one search does not inherit state
    // from the one before.
    VISITED visited = make_visited();
    PATH_STACK stack;
    check_node_hold_paths(keeper, visited, stack, target, paths_of_interest);
}

RTM_DYNAMIC_HOLD::RTM_DYNAMIC_HOLD(const RTM_HIPI_SLOT_MGR *hipi_slot_mgr) : m_hipi_slot_mgr(hipi_slot_mgr) {}

void RTM_DYNAMIC_HOLD::clear_for_new_timing_analysis()
{
    rtm_dbg_print("clear_for_new_timing_analysis");
    reset_analysis_data();
    m_hold_failures.clear();
}

// Leaves the recorded failures alone; clear_for_new_timing_analysis is what drops those as well.
void RTM_DYNAMIC_HOLD::reset_analysis_data()
{
    std::fill(std::begin(m_analysis_data), std::end(m_analysis_data), 0);
    m_analysis_map.clear();
}

void RTM_DYNAMIC_HOLD::print_hold_failures()
{
    if (!RTM_CFG::RTM_DYNAMIC_HOLD_VERBOSE || m_hold_failures.empty())
        return;
    // Sorts the member list itself, smallest slack first, with equal slacks kept in recorded
    // order: -5, -20, -5 prints as -20, -5, -5.
    std::stable_sort(m_hold_failures.begin(), m_hold_failures.end(),
                     [](const HOLD_FAILURE &a, const HOLD_FAILURE &b) { return a.m_slack < b.m_slack; });
    // Without a slot manager or netlist the name is empty, and the node id still identifies the
    // node in the line.
    auto name = [&](RNL_NODE n) {
        return m_hipi_slot_mgr != nullptr && m_hipi_slot_mgr->get_rnl_netlist() != nullptr
                   ? rnl_node_name(n, *m_hipi_slot_mgr->get_rnl_netlist())
                   : std::string();
    };
    rtm_dbg_print("Hold failures:");
    // The temporary strings returned by name live until the print call ends, so their c_str
    // pointers stay valid for it.
    for (const HOLD_FAILURE &f : m_hold_failures)
        rtm_dbg_print("    slack %d : %d:%s => %d:%s", f.m_slack, f.m_from.get_id(), name(f.m_from).c_str(),
                      f.m_to.get_id(), name(f.m_to).c_str());
}
