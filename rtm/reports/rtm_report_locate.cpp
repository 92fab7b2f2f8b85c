// Locate links of a critical chain: the chain's paths as a host location object of kind
// "critical chain" (one section per path, each a list of connections between location nodes), of
// which the report keeps the Tcl text so that the host's viewers can show the chain. Registers
// become location nodes (a routing-register location with its two pins), routing elements between
// them sub-connections, registers inside RAM and DSP blocks labels on their neighbours, and carry
// chains that skip inside or between LABs run through pseudo nodes named after the carry-skip
// target. A target has six carry-skip inputs; a seventh or later source is connected directly.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/device/device/dev_constants.h"
#include "host/support/msg/msg_debug.h"
#include "host/support/msg/msg_gen_loc.h"
#include "host/timing/sta/sta_gen_loc.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "config/rtm_cfg.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "flow/rtm_flow_state.h"
#include "netlist/rtm_netlist.h"
#include "netlist/rtm_rnl_netlist.h"
#include "reports/rtm_report.h"

namespace {

using NODE = MSG_GEN_LOC_NODE;
using CONNECTION = MSG_GEN_LOC_CONNECTION;

// Walks the entries of each path in order and turns them into connections that a host viewer can
// draw. build_locate_text drives it: it clears the carry-skip sources, calls build_locate_path per
// path and keeps only the resulting text. Routing elements met on the way are held back until the
// next locatable node, which becomes the end of a connection that carries them. Nodes on
// carry-skip ports go through add_carry_skip, whose table of sources is shared by all paths of one
// chain, so a source and target pair is drawn once per chain.
constexpr uint32_t k_locate_pin_bit = 0x4000;
constexpr uint32_t k_locate_reg_bit = 0x8000;
constexpr uint32_t k_locate_reg2_bit = 0x10000;
// Marks a port type to be left unset, and is also the answer when no carry-skip input is left.
constexpr int k_unset = NODE::UNSET;

// Most tracing needs both the option and the debug level. The connection dumps in connect look at
// the option alone.
bool verbose() { return RTM_CFG::RTM_LOCATE_VERBOSE && MSG_D::debug_level("rtm") >= 2; }

// Gives the last part of a hierarchical name: "top|u1|q" becomes "q", and a name without a bar
// comes back whole.
std::string after_last_bar(const std::string &s)
{
    const size_t bar = s.rfind('|');
    return bar == std::string::npos ? s : s.substr(bar + 1);
}

// For tracing only. The input port wins if a node has both kinds.
std::string port_text(const NODE &n)
{
    if (n.has_input_port_type())
        return "in" + std::to_string(n.get_input_port_type());
    if (n.has_output_port_type())
        return "out" + std::to_string(n.get_output_port_type());
    return "MAX_INPUT_&&_OUTPUT";
}

} // namespace

// The index counts from 1, as add_carry_skip_source returns it, so the table's first element only
// fills position 0. Index 1 gives port 13, index 6 gives 18, and 7 gives k_unset.
int rtm_carry_skip_input_port_type(int input_index)
{
    static const int s_inputs[7] = {12, 13, 14, 15, 16, 17, 18};
    return input_index >= 1 && input_index <= 6 ? s_inputs[input_index] : k_unset;
}

// Returns the position, counted from 1, of a source among those recorded for a target, adding it
// if it is new. Example: sources A, B, A for one key return 1, 2, 1, with exists set only on the
// last call.
int RTM_REPORT::add_carry_skip_source(const std::string &key, const std::string &source, bool &exists)
{
    exists = false;
    auto it = m_carry_skip_sources.find(key);
    if (it == m_carry_skip_sources.end()) {
        if (verbose())
            rtm_dbg_print("Locate: instance_name_to_carry_skip_hash[%s] was NOT found", key.c_str());
        m_carry_skip_sources[key] = {source};
        return 1;
    }
    if (verbose())
        rtm_dbg_print("Locate: instance_name_to_carry_skip_hash[%s] was found", key.c_str());
    if (std::find(it->second.begin(), it->second.end(), source) != it->second.end()) {
        exists = true;
        if (verbose())
            rtm_dbg_print("Locate: carryskip_input_already_exists for %s", key.c_str());
        return static_cast<int>(std::find(it->second.begin(), it->second.end(), source) - it->second.begin()) + 1;
    }
    // Sources are only appended, so a number given out earlier stays valid. Sources past the sixth
    // are recorded too, so a repeat of one is still recognised.
    it->second.push_back(source);
    return static_cast<int>(it->second.size());
}

// Adds what the report knows about the instance: its register number, if it has one, the label
// with the extra text appended, and the instance name as tooltip. The node's instance name must be
// set before the call.
void RTM_REPORT::set_locate_node_label(MSG_GEN_LOC_NODE &node, const std::string &extra_label) const
{
    auto number = m_register_numbers.find(node.get_instance_name());
    if (number != m_register_numbers.end())
        node.set_register_number(number->second);
    std::string label = node.get_label() + extra_label;
    // With the option on, a node without any label shows its instance name. Otherwise the label
    // stays empty.
    if (label.empty() && RTM_CFG::RTM_LOCATE_VERBOSE)
        label = node.get_instance_name();
    node.set_label(label);
    node.set_tooltip(node.get_instance_name());
}

std::unique_ptr<MSG_GEN_LOC_NODE> RTM_REPORT::make_locate_node(const std::string &instance, int atom_type, int input_port,
                                                               int output_port, const std::string &tooltip,
                                                               const std::string &extra_label) const
{
    auto node = std::make_unique<NODE>(instance, atom_type);
    // A port type of k_unset is not passed on, so has_input_port_type and has_output_port_type can
    // tell a plain location from a pin.
    if (input_port != k_unset)
        node->set_input_port_type(input_port);
    if (output_port != k_unset)
        node->set_output_port_type(output_port);
    node->set_location_field(-1);
    node->set_tooltip(tooltip);
    set_locate_node_label(*node, extra_label);
    if (verbose())
        rtm_dbg_print("Locate: Creating a node: %s|%s", instance.c_str(), port_text(*node).c_str());
    return node;
}

bool RTM_REPORT::is_locatable_node(RNL_NODE node) const
{
    RTM_CHECK_TEXT(!node.is_null(), "node");
    const TDB_NODE *tdb = m_flow_state->rnl_netlist()->get_tdb_node(node);
    // A terminal on the timing node is enough. Without one, the node must carry one of the pin or
    // register flags.
    if (tdb != nullptr && (tdb->get_iterm() != nullptr || tdb->get_oterm() != nullptr))
        return true;
    return (node.get_flags() & (k_locate_reg_bit | k_locate_reg2_bit | k_locate_pin_bit)) != 0;
}

// Chooses the kind of location from the node's flags first and from the atom it belongs to second,
// with the atom taking precedence except for routing registers.
int RTM_REPORT::get_locate_atom_type(RNL_NODE node) const
{
    RTM_CHECK_TEXT(!node.is_null(), "node");
    if (!is_locatable_node(node))
        return NODE::NOT_LOCATABLE;
    const RTM_HIPI_SLOT_MGR &mgr = *m_flow_state->hipi_slot_mgr();
    const uint32_t flags = node.get_flags();
    const int type = mgr.get_node_type(node);
    int result = NODE::NOT_LOCATABLE;
    if (type != RTM_NODE_TYPE_UNKNOWN && (flags & (k_locate_pin_bit | k_locate_reg_bit | k_locate_reg2_bit)) != 0) {
        // The register flags are tested before the pin flag, so a node with both counts as a
        // register.
        if (flags & (k_locate_reg_bit | k_locate_reg2_bit)) {
            // This returns before the atom is looked at. A register on an input terminal or a
            // routing element is a routing register whatever atom is found for the node.
            if (type == RTM_NODE_TYPE_ITERM || type == RTM_NODE_TYPE_RE)
                return NODE::ROUTING_REGISTER;
            result = NODE::REGISTER;
        } else {
            result = NODE::PIN;
        }
    }
    // A pin of a flip-flop, RAM or DSP atom takes the atom's kind, so PIN remains only for pins of
    // other atoms or of none.
    if (const CDB_ATOM_NODE *atom = atom_of_rnl_node(node, *m_flow_state->rnl_netlist())) {
        if (atom->is_ff())
            return NODE::REGISTER;
        if (atom->is_ram())
            return NODE::RAM;
        if (CUT_HIPI_UTIL::is_a_mac(atom))
            return NODE::DSP;
    }
    return result;
}

namespace {

// The routing-element gid of a node, DEV_ILLEGAL_GLOBAL_ID when it is none.
DEV_GLOBAL_ID node_gid(RNL_NODE n, const RTM_RNL_NETLIST &view)
{
    // The node belongs to one of two netlists, and its id must be looked up in the matching one.
    // If that netlist is absent, the node counts as no routing element.
    if (n.is_rtm())
        return view.get_rtm_netlist() ? view.get_rtm_netlist()->get_node_gid(n.rtm()) : DEV_ILLEGAL_GLOBAL_ID;
    return view.get_tdb_netlist() ? view.get_tdb_netlist()->get_re_gid_for_node(n.tdb()) : DEV_ILLEGAL_GLOBAL_ID;
}

std::unique_ptr<CONNECTION> make_gid_connection(uint32_t gid)
{
    RTM_CHECK_TEXT(gid != DEV_ILLEGAL_GLOBAL_ID, "re_gid != DEV_ILLEGAL_GLOBAL_ID");
    // A routing element is written as a connection from itself to itself, which lets it be stored
    // as a sub-connection.
    return std::make_unique<CONNECTION>(NODE::make_routing_element(gid), NODE::make_routing_element(gid));
}

// A connection src -> dst through the pending routing elements, added to the path; the new
// connection (the path owns it).
CONNECTION *connect(MSG_GEN_LOC_PATH &path, std::unique_ptr<NODE> src, std::unique_ptr<NODE> dst,
                    const std::vector<uint32_t> &gids)
{
    auto c = std::make_unique<CONNECTION>(std::move(src), std::move(dst));
    if (RTM_CFG::RTM_LOCATE_VERBOSE)
        rtm_dbg_print("Locate: Creating a connection from %s|%s to %s|%s", c->get_src()->get_instance_name().c_str(),
                      port_text(*c->get_src()).c_str(), c->get_dst()->get_instance_name().c_str(),
                      port_text(*c->get_dst()).c_str());
    for (uint32_t gid : gids) {
        if (verbose())
            rtm_dbg_print("Locate:     Sub connection on gid: %u", gid);
        // The sub-connections keep the order in which the path passed the routing elements.
        c->add_sub_connection(make_gid_connection(gid));
    }
    if (RTM_CFG::RTM_LOCATE_VERBOSE)
        rtm_dbg_print("%s", c->dump().c_str());
    // The pointer is taken before the move, because c is empty afterwards.
    CONNECTION *raw = c.get();
    path.add_connection(std::move(c));
    return raw;
}

} // namespace

// Writes the name of a register inside a block into the label of a neighbouring node and uses up
// the pending node. The target's port decides whether it is named as an input or an output
// register.
void RTM_REPORT::attach_bank_register_label(MSG_GEN_LOC_NODE &target, std::unique_ptr<MSG_GEN_LOC_NODE> &pending,
                                            int bank_count, const MSG_GEN_LOC_PATH &path) const
{
    std::string base;
    // From the second such register on, the same instance may already carry a label earlier in the
    // path. Starting from that text keeps the register named before.
    if (bank_count > 1)
        for (size_t i = 0; i < path.get_number_of_connections() && base.empty(); ++i)
            for (const NODE *n : {path.get_connection(i)->get_src(), path.get_connection(i)->get_dst()})
                if (n->get_instance_name() == target.get_instance_name()) {
                    base = n->get_label();
                    break;
                }
    if (base.empty())
        base = after_last_bar(target.get_instance_name()) + "\n";
    const std::string bank = after_last_bar(pending->get_label());
    std::string label;
    if (target.has_input_port_type()) {
        // The input register goes in front of an output register already named: for bank d, a
        // label ending in "Output Register: q" comes to read "Input Register: d" and then "Output
        // Register: q".
        const size_t at = base.find("Output Register: ");
        if (at != std::string::npos && at != 0)
            label = base.insert(at, "Input Register: " + bank + "\n");
        else
            label = base + "\n Input Register: " + bank;
    } else if (target.has_output_port_type()) {
        label = base + "\n Output Register: " + bank;
    } else {
        rtm_dbg_print("Found a node that has neither input port type or output port type: %s", base.c_str());
    }
    target.set_label(label);
    // Clearing the pending node prevents its name from being attached again to a later node.
    pending.reset();
}

// Builds the connections of one path, which must not be empty. Each locatable node is linked to
// the one before it, and a clone of the previous node serves as the source, since each connection
// owns both of its ends.
std::unique_ptr<MSG_GEN_LOC_PATH> RTM_REPORT::build_locate_path(const RTM_NC_ENTRY_PATH &path)
{
    RTM_CHECK_TEXT(!path.empty(), "!path.empty()");
    const RTM_RNL_NETLIST &view = *m_flow_state->rnl_netlist();
    const RTM_HIPI_SLOT_MGR &mgr = *m_flow_state->hipi_slot_mgr();
    auto lp = std::make_unique<MSG_GEN_LOC_PATH>();
    // Nodes that are no connection's end (the first node, carry-skip targets) live here.
    std::vector<std::unique_ptr<NODE>> loose;
    // This does not own the node. It points into a connection of lp or into loose, whose nodes are
    // held by pointer and so stay put when the vector grows.
    NODE *prev = nullptr;
    std::unique_ptr<NODE> pending_bank;
    int bank_count = 0;
    // Routing elements passed since the last locatable node.
    std::vector<uint32_t> gids;
    CONNECTION *last = nullptr;
    bool prev_bypassed = false;
    std::string bypassed_name;
    for (const RTM_NC_PATH_ENTRY &entry : path) {
        const RNL_NODE n = entry.m_rnl_node;
        if (n.is_null())
            continue;
        const uint32_t flags = n.get_flags();
        const DEV_GLOBAL_ID gid = node_gid(n, view);
        // This test comes before the one for locatable nodes, so a node with a routing-element id
        // becomes a sub-connection even if it could be located.
        if (gid != DEV_ILLEGAL_GLOBAL_ID) {
            gids.push_back(gid);
        } else if (is_locatable_node(n)) {
            const CDB_ATOM_NODE *atom = atom_of_rnl_node(n, view);
            const TDB_NODE *tdb = view.get_tdb_node(n);
            // A buried register in a RAM, DSP or LUT RAM block gets no location of its own. It
            // survives as text in a neighbour's label.
            if ((flags & k_locate_reg_bit) && mgr.get_node_type(n) == RTM_NODE_TYPE_BURIED && atom != nullptr &&
                (atom->is_ram() || CUT_HIPI_UTIL::is_a_mac(atom) || atom->is_lutram())) {
                RTM_CHECK_TEXT(tdb != nullptr, "tdb_node != nullptr");
                pending_bank = sta_create_gen_loc_node_for_tdb_node(tdb);
                pending_bank->set_label(rnl_node_name(n, view));
                ++bank_count;
                // The node before it takes the label at once. At the start of a path there is none
                // yet, so the label waits for the first located node.
                if (prev != nullptr)
                    attach_bank_register_label(*prev, pending_bank, bank_count, *lp);
                continue; // a bank register leaves the bypass mark as it was
            }
            RTM_CHECK_TEXT(tdb != nullptr, "tdb_node != nullptr");
            std::unique_ptr<NODE> node = sta_create_gen_loc_node_for_tdb_node(tdb);
            node->set_atom_type(get_locate_atom_type(n));
            node->set_location_field(-1);
            set_locate_node_label(*node, "");
            std::unique_ptr<NODE> in_pin, out_pin;
            const bool routing_register = node->get_atom_type() == NODE::ROUTING_REGISTER;
            // A routing register is drawn as three locations: an input pin with port type 20, the
            // register itself and an output pin with port type 10.
            if (routing_register) {
                in_pin = make_locate_node(node->get_instance_name(), NODE::ROUTING_REGISTER, 20, k_unset, "", "");
                out_pin = make_locate_node(node->get_instance_name(), NODE::ROUTING_REGISTER, k_unset, 10, "", "");
            }
            // The first node has nothing to connect to. Routing elements collected ahead of it are
            // dropped when gids is cleared below.
            if (prev == nullptr) {
                if (pending_bank)
                    attach_bank_register_label(*node, pending_bank, bank_count, *lp);
                // A path that starts in a routing register uses only the half from the register to
                // its output pin, and the input pin is discarded.
                if (routing_register) {
                    last = connect(*lp, std::move(node), std::move(out_pin), {});
                    prev = last->get_dst();
                } else {
                    loose.push_back(std::move(node));
                    prev = loose.back().get();
                }
            } else {
                std::unique_ptr<NODE> src = prev->clone();
                // Output port type 0 or 8 on another instance than the previous node means a skip
                // within a LAB.
                const bool within_lab = node->has_output_port_type() &&
                                        (node->get_output_port_type() == 0 || node->get_output_port_type() == 8) &&
                                        prev->get_instance_name() != node->get_instance_name();
                // Input port type 2 always makes the node a carry-skip target. It counts as a skip
                // between LABs only if the previous node is not already on output port 0. For
                // example, port 2 after output port 0 sets target alone.
                const bool between_labs = node->has_input_port_type() && node->get_input_port_type() == 2 &&
                                          !(prev->has_output_port_type() && prev->get_output_port_type() == 0);
                const bool target = node->has_input_port_type() && node->get_input_port_type() == 2;
                if (verbose() && (within_lab || between_labs || target))
                    rtm_dbg_print("Locate: %s, is_carry_skip_within_lab = %d, is_carry_skip_between_labs = %d",
                                  node->get_instance_name().c_str(), within_lab ? 1 : 0, between_labs ? 1 : 0);
                if (routing_register) {
                    // The copies must be made before the moves below, as the input pin and the
                    // register each end one connection and start the next. Only the first of the
                    // three connections gets the routing elements.
                    std::unique_ptr<NODE> in_copy = in_pin->clone();
                    std::unique_ptr<NODE> node_copy = node->clone();
                    connect(*lp, std::move(src), std::move(in_pin), gids);
                    connect(*lp, std::move(in_copy), std::move(node), {});
                    last = connect(*lp, std::move(node_copy), std::move(out_pin), {});
                    prev = last->get_dst();
                } else if (within_lab || between_labs || target) {
                    NODE *placed = add_carry_skip(*lp, std::move(src), node, within_lab, between_labs, gids, last);
                    // A null result means that node was not consumed. It is kept in loose so that
                    // it can be the source of the next connection.
                    if (placed == nullptr) {
                        loose.push_back(std::move(node));
                        placed = loose.back().get();
                    }
                    prev = placed;
                } else {
                    if (prev_bypassed) {
                        // If the last connection ended on input port type 20, that end is marked
                        // too, and both ends of the new connection take the bypassed register's
                        // name. This has to happen before connect, which replaces last.
                        if (last != nullptr && last->get_dst()->has_input_port_type() &&
                            last->get_dst()->get_input_port_type() == 20) {
                            last->get_dst()->set_atom_type(NODE::BYPASSED_REGISTER_NEIGHBOUR);
                            src->set_atom_type(NODE::BYPASSED_REGISTER_NEIGHBOUR);
                            node->set_instance_name(bypassed_name);
                            src->set_instance_name(bypassed_name);
                        }
                        node->set_atom_type(NODE::BYPASSED_REGISTER_NEIGHBOUR);
                    }
                    last = connect(*lp, std::move(src), std::move(node), gids);
                    prev = last->get_dst();
                }
            }
            // The next connection starts with no routing elements. A block register leaves the
            // loop body earlier, so elements gathered before it still reach the following
            // connection.
            gids.clear();
        }
        // A flip-flop node without any pin or register flag marks the next entry as the neighbour
        // of a bypassed register. Ordinary entries reset the mark.
        prev_bypassed = mgr.get_node_type(n) == RTM_NODE_TYPE_FF && (flags & (k_locate_pin_bit | k_locate_reg_bit | k_locate_reg2_bit)) == 0;
        if (prev_bypassed)
            bypassed_name = rnl_node_name(n, view);
    }
    // The first entry decides for the whole path. Short is tested before long, and the critical
    // mark matters only for a long path.
    const RTM_NC_PATH_ENTRY &first = path.front();
    lp->set_constraint_type(first.m_is_short ? MSG_GEN_LOC_PATH::SHORT_PATH
                            : first.m_is_long ? (first.m_is_critical ? MSG_GEN_LOC_PATH::CRITICAL_LONG_PATH
                                                                     : MSG_GEN_LOC_PATH::LONG_PATH)
                                              : MSG_GEN_LOC_PATH::OTHER_PATH);
    return lp;
}

// Routes a connection through the pseudo node of its target. It returns the node to continue from
// if it consumed node, and null if the caller still owns it and must continue from it.
MSG_GEN_LOC_NODE *RTM_REPORT::add_carry_skip(MSG_GEN_LOC_PATH &path, std::unique_ptr<MSG_GEN_LOC_NODE> source,
                                             std::unique_ptr<MSG_GEN_LOC_NODE> &node, bool within_lab, bool between_labs,
                                             const std::vector<uint32_t> &gids, MSG_GEN_LOC_CONNECTION *&last)
{
    const std::string s = source->get_instance_name();
    const std::string t = node->get_instance_name();
    const std::string key = t + "_CARRYSKIP";
    bool exists = false;
    const int i = add_carry_skip_source(key, s, exists);
    // The sources are kept for the whole chain, so this also holds for a pair drawn by an earlier
    // path. Nothing is added, and last keeps its value.
    if (exists)
        return nullptr; // the carry-skip nodes of this source are there already
    const int port = rtm_carry_skip_input_port_type(i);
    if (port == k_unset) {
        // No carry-skip input is left for a seventh source: a plain connection.
        last = connect(path, std::move(source), std::move(node), gids);
        return last->get_dst();
    }
    const int source_type = source->get_atom_type();
    const int target_type = node->get_atom_type();
    // These are the stops in order: the source, its output port 0, the pseudo node's input, the
    // pseudo node, its output port 0, the target's input port 2 and the target. The input port
    // depends on the source's number, so the second source of a target enters on port 14.
    std::unique_ptr<NODE> a = make_locate_node(s, source_type, k_unset, k_unset, "", "");
    std::unique_ptr<NODE> b = make_locate_node(s, source_type, k_unset, 0, "", "");
    std::unique_ptr<NODE> c = make_locate_node(key, NODE::CARRY_SKIP, port, k_unset, "CARRYSKIP", "");
    std::unique_ptr<NODE> d = make_locate_node(key, NODE::CARRY_SKIP, k_unset, k_unset, "CARRYSKIP", "");
    std::unique_ptr<NODE> e = make_locate_node(key, NODE::CARRY_SKIP, k_unset, 0, "CARRYSKIP", "");
    std::unique_ptr<NODE> f = make_locate_node(t, target_type, 2, k_unset, "", "");
    std::unique_ptr<NODE> g = make_locate_node(t, target_type, k_unset, k_unset, "", "");
    // When only target is set, the previous node is already on output port 0, so the two steps
    // leading there are left out and the source node is dropped.
    if (within_lab || between_labs) {
        connect(path, std::move(source), a->clone(), {});
        connect(path, std::move(a), b->clone(), {});
    }
    // Each stop ends one connection and starts the next, so a clone goes in as the end and the
    // node itself as the following source. The routing elements in gids are not used on this
    // route.
    connect(path, std::move(b), c->clone(), {});
    connect(path, std::move(c), d->clone(), {});
    connect(path, std::move(d), e->clone(), {});
    last = connect(path, std::move(e), f->clone(), {});
    // Within a LAB the route goes on through the target to node itself, which is consumed here. In
    // the other cases it stops at the target's input.
    if (within_lab) {
        connect(path, std::move(f), g->clone(), {});
        last = connect(path, std::move(g), std::move(node), {});
        return last->get_dst();
    }
    return nullptr;
}

// Replaces text with the Tcl form of the whole chain. The location objects exist only during this
// call.
void RTM_REPORT::build_locate_text(const RTM_NC_ENTRY_PATH_LIST &paths, std::string &text)
{
    // Without this, pairs drawn for an earlier chain would be missing from this one and its
    // targets would start with some of their inputs taken.
    m_carry_skip_sources.clear();
    MSG_GEN_LOC_CRITICAL_CHAIN chain;
    for (const RTM_NC_ENTRY_PATH &path : paths) {
        if (verbose())
            rtm_dbg_print("Locate: Start critical chain section");
        // Each call returns a finished path that the chain takes over as a section, in the order
        // of the list.
        chain.add_section(build_locate_path(path));
        if (verbose())
            rtm_dbg_print("Locate: End critical chain section");
    }
    text = chain.to_tcl_string();
}
