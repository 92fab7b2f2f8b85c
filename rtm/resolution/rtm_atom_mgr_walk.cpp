// Atom manager: the walk up the routing tree from one fanout input term to its driving output.
// On the way, routing elements that must hold registers get them (promoted, or kept and
// extended when a register sat there already), pre-placed registers that must become wires are
// demoted, registers an earlier walk made are reused, and a shared routing element handled by an
// earlier walk ends the walk: the input term is connected to the output recorded for it. A
// second walk afterwards checks that the registers found along each path drive it.
#include "host/design/cdb/cdb_db_entries.h"
#include "host/design/cdb/cdb_re_routing.h"
#include "host/design/cut/cut_atom_util.h"
#include "config/rtm_cfg_switches.h"
#include "graphs/rtm_dual_graph.h"
#include "netlist/rtm_misc.h"
#include "resolution/rtm_atom_mgr_internal.h"

using namespace rtm_atom_mgr_detail;

namespace {

// A flow state with no chip database and a chip database with no routing end at the same check.
// The callers dereference the result without testing it, so null must not get past this point.
CDB_RE_ROUTING *routing_of(const RTM_FLOW_STATE *fs)
{
    CDB_RE_ROUTING *routing = fs->m_chip_db ? fs->m_chip_db->get_routing() : nullptr;
    RTM_CHECK_TEXT(routing != nullptr, "routing");
    return routing;
}

// A routing element with a device gid (its value carries the routing bit).
bool is_routing_element(const CDB_RE_ROUTING &routing, int element, uint32_t &gid)
{
    // The value is compared with -1 before the bit test counts: converted to uint32_t, -1 has
    // every bit set, the routing bit included, and would pass for a gid. The gid argument is
    // written even when the result is false, so callers use it only after a true result.
    const int32_t value = routing.get_element_value(element);
    gid = static_cast<uint32_t>(value);
    return value != -1 && (gid & CDB_ROUTING_GID_BIT) != 0;
}

// The sink element of a walk's input term (-1: no routing; the walk is skipped), with the walk's
// first line.
int walk_start(const CDB_RE_ROUTING &routing, const CDB_ATOM_ITERM *iterm)
{
    // The sink is looked up by the term's logical port. A negative result is passed on unchanged,
    // and both walks return on it before they touch any state.
    const int sink = routing.get_sink_element_of_port(iterm, iterm->get_logical_port());
    if (extra_verbose())
        rtm_dbg_print(sink < 0 ? "        Skipping iterm %s [%d]" : "        Starting from iterm %s [%d]",
                      iterm_text(iterm).c_str(), sink < 0 ? -1 : sink);
    return sink;
}

// The soft report of a routing tree that ends above a routing element before the driver.
void warn_dead_end(const CDB_ATOM_ITERM *iterm, const CDB_ATOM_OTERM *root_oterm, const std::string &last_re,
                   int root_node_id)
{
    RTM_INTERNAL_WARNING("Hit dead-end walking up routing tree from iterm %s to oterm %s; last RE %s; oterm_node_id %u",
                         iterm_text(iterm).c_str(), oterm_text(root_oterm).c_str(), last_re.c_str(),
                         static_cast<unsigned>(root_node_id));
}

// Walks from an input term back through the registers that drive it, as long as through(driver
// atom) says the register is one to pass; the input term the walk ends at (a D input, or the
// starting term).
template <class THROUGH>
CDB_ATOM_ITERM *trace_back_through_regs(CDB_ATOM_ITERM *iterm, const char *what, THROUGH through)
{
    // Each round steps over one register, from an input to the register driving it and on to that
    // register's own D input. With logic -> R2 -> R1 -> term and both registers accepted, the
    // result is the D input of R2. A null term returns null at once.
    while (iterm) {
        const CDB_ATOM_OTERM *driver = iterm->get_source(CDB_TRAVERSE_HIER);
        CDB_ATOM_NODE *atom = driver ? driver->get_atom() : nullptr;
        // An undriven term, or a driver the predicate refuses, ends the trace. The term returned
        // is therefore the one still fed by that driver.
        if (!atom || !through(atom))
            break;
        if (extra_verbose())
            rtm_dbg_print("            Tracing back from %s %s to %s", what, iterm->get_atom()->get_string_hpath().c_str(),
                          atom->get_string_hpath().c_str());
        iterm = atom->get_input_term_by_type(DB_IPORT_D);
        RTM_ASSERT(iterm != nullptr);
    }
    return iterm;
}

} // namespace

void RTM_ATOM_MGR::record_re_gid_path(HANDLED_RES &handled_res, std::vector<uint32_t> &current_re_gid_path,
                                      CDB_ATOM_OTERM *oterm)
{
    // The gids collected since the last register all get the same output, the one that drives that
    // stretch of the tree. Clearing the path afterwards starts the next stretch, so a gid is not
    // recorded again under an output found higher up.
    for (uint32_t gid : current_re_gid_path)
        handled_res.insert(gid, oterm);
    current_re_gid_path.clear();
}

CDB_ATOM_ITERM *RTM_ATOM_MGR::trace_back_iterm_from_placeholder(CDB_ATOM_ITERM *iterm) const
{
    const RTM_HIPI_SLOT_MGR &mgr = *slot_mgr(m_flow_state);
    return trace_back_through_regs(iterm, "placeholder", [&mgr](CDB_ATOM_NODE *atom) {
        // The atom kind is tested first, so the slot manager is asked for a slot only for atoms
        // that pass as LAB registers.
        if (!rtm_atom_is_lab_ff(atom))
            return false;
        const RTM_HIPI_SLOT slot = mgr.get_ff_atom_slot(atom);
        return slot.get_type() == RTM_NODE_TYPE_FF && slot.is_hipi_placeholder();
    });
}

void RTM_ATOM_MGR::trace_back_from_placeholders(std::vector<CDB_ATOM_ITERM *> &iterms) const
{
    // The loop variable is a reference to the stored pointer, so each entry of the caller's vector
    // is replaced in place.
    for (CDB_ATOM_ITERM *&iterm : iterms)
        iterm = trace_back_iterm_from_placeholder(iterm);
}

CDB_ATOM_ITERM *RTM_ATOM_MGR::trace_back_from_pre_placed(CDB_ATOM_ITERM *iterm, int32_t gid) const
{
    // Registers are passed as long as they sit at this gid, so several stacked on one routing
    // element are crossed in one call. The first driver located elsewhere stops the trace, and the
    // register check applies only to atoms whose location matches.
    return trace_back_through_regs(iterm, "pre-placed", [gid](CDB_ATOM_NODE *atom) {
        if (atom->get_location_index() != gid)
            return false;
        RTM_CHECK_TEXT(rtm_is_routing_element_register(atom),
                       "CUT_ATOM_UTIL::is_hipi_marked_reg_with_place_check(atom, true)");
        return true;
    });
}

// Two positions climb together: element moves up the routing tree, while last_iterms holds the
// netlist inputs that still need the next driver found above. Each register met on the way becomes
// the driver for what lies below it, and its own input takes over in last_iterms. The walk ends at
// the root element, at a routing element already in handled_res, or where the tree has no parent.
void RTM_ATOM_MGR::promote_routing_res_for_iterm(CDB_ATOM_ITERM *iterm, CDB_ATOM_OTERM *root_oterm, int root_node_id,
                                                 HANDLED_RES &handled_res, ZTL_HASH_SET_LITE<uint32_t> &pending_gids,
                                                 ZTL_HASH_SET_LITE<CDB_ATOM_NODE *> &demoted_regs,
                                                 NVD_RTM_DATABASE **nvd_db, std::vector<uint32_t> &current_re_gid_path)
{
    CDB_RE_ROUTING &routing = *routing_of(m_flow_state);
    RTM_HIPI_SLOT_MGR &mgr = *slot_mgr(m_flow_state);
    const int sink = walk_start(routing, iterm);
    if (sink < 0)
        return;
    // The starting term may be fed by placeholder registers. They are skipped first, so
    // connections are made at the far end of the placeholder chain and not at the term itself.
    std::vector<CDB_ATOM_ITERM *> last_iterms{iterm};
    trace_back_from_placeholders(last_iterms);
    // The caller owns this vector. Gids left in it from another walk would be recorded under an
    // output found on this one; the exits past this point empty it through record_re_gid_path.
    RTM_ASSERT(current_re_gid_path.empty());
    // Becomes true once a slot with conversion entries is met. Until then this walk has changed no
    // connection, which is why the final connection to the root output depends on it.
    bool found = false;
    uint32_t last_re = DEV_ILLEGAL_GLOBAL_ID;

    auto reconnect_or_fail = [&](CDB_ATOM_OTERM *to) {
        // All pending terms are connected in one call, but the error text names just the first of
        // them, so last_iterms must not be empty here.
        if (!reconnect_iterms_to_oterm(last_iterms, to))
            RTM_INTERNAL_ERROR("Failed to connect %s to %s", iterm_text(last_iterms[0]).c_str(), oterm_text(to).c_str());
    };

    int element = sink;
    while (element != root_node_id) {
        uint32_t g = 0;
        const bool is_re = is_routing_element(routing, element, g);
        if (extra_verbose()) {
            CDB_ATOM_LOGICAL_PORT port;
            if (is_re)
                rtm_dbg_print("            Routing element %u %s [%d]", g, mgr.get_gid_name(g).c_str(), element);
            else if (routing.get_element_logical_port(element, port))
                rtm_dbg_print(port.is_output ? "            Output port for atom %u [%d]"
                                             : "            Input port for atom %u [%d]",
                              static_cast<unsigned>(routing.get_element_value(element)), element);
        }
        // Elements without a device gid, such as atom ports, hold no register and are stepped
        // over.
        if (!is_re) {
            const int parent = routing.get_parent_element(element);
            if (parent < 0) {
                RTM_INTERNAL_WARNING("Hit dead-end on non-routing element walking up routing tree from iterm %s to oterm "
                                     "%s; last RE %s; oterm_node_id %u",
                                     iterm_text(iterm).c_str(), oterm_text(root_oterm).c_str(),
                                     last_re == DEV_ILLEGAL_GLOBAL_ID ? "UNKNOWN" : mgr.get_gid_name(last_re).c_str(),
                                     static_cast<unsigned>(root_node_id));
                // Leaving the loop instead of returning still runs the code after it: pending
                // terms are connected to the root output and the collected gids are recorded.
                break;
            }
            element = parent;
            continue;
        }

        // A routing element that an earlier walk of this driver handled.
        auto handled = handled_res.find(g);
        // This test comes before the gid is added to the path or its slot is looked at, so a
        // shared element is not converted a second time. Example: a first walk made a register
        // above shared element 400 and recorded 400 under its output; a second walk reaching 400
        // connects its pending terms to that output and returns.
        if (handled != handled_res.end()) {
            if (extra_verbose())
                rtm_dbg_print("                Already created or existing an atom for this RE");
            CDB_ATOM_OTERM *mapped = handled->second;
            // No register lies between this element and the root, so the rest of the climb would
            // find nothing. The code after the loop finishes the job, and rewires only if this
            // walk met a slot further down.
            if (mapped == root_oterm)
                break;
            reconnect_or_fail(mapped);
            record_re_gid_path(handled_res, current_re_gid_path, mapped);
            return;
        }
        // Only elements with more than one child are remembered, since that is where the path of
        // another input term can join. The gid is added before its slot is handled, so a register
        // at this same element becomes the output recorded for it.
        if (routing.get_first_child_element(element) != routing.get_last_child_element(element))
            current_re_gid_path.push_back(g);

        auto slot_it = m_routing_gid_to_slot_hash.find(g);
        if (slot_it != m_routing_gid_to_slot_hash.end()) {
            // Taking the gid out of the set marks its slot as reached by a walk.
            pending_gids.erase(g);
            const RTM_HIPI_SLOT slot = mgr.get_slot_from_slot_id(slot_it->second);
            RTM_ASSERT(slot.get_type() == RTM_NODE_TYPE_RE);
            auto entries_it = m_slot_to_convert_info_vec_hash.find(static_cast<uint32_t>(slot.get_id()));
            RTM_CHECK_TEXT(entries_it != m_slot_to_convert_info_vec_hash.end() && !entries_it->second.empty(),
                           "!convert_info_vec.empty()");
            // This is a copy, so it stays valid whatever the member calls below do to the hash.
            const HIPI_CONVERT_ENTRY_VEC convert_info_vec = entries_it->second;
            const size_t n = convert_info_vec.size();
            // The first entry decides the direction for the whole slot, and the loop asserts that
            // the others agree. A slot is either turned into n registers or into a wire, not a
            // mix.
            const bool convert_to_reg = convert_info_vec[0].get_is_reg();
            for (const HIPI_CONVERT_ENTRY &convert_info : convert_info_vec)
                RTM_ASSERT(convert_info.get_is_reg() == convert_to_reg);
            found = true;
            const auto [atom_node, the_node] = get_slot_atom_and_keeper(slot, root_oterm->get_atom());

            // Three cases follow: a register that stays a register, a bare routing element that
            // becomes one, and a register that becomes a wire. The last is the only one left for
            // entries without the register flag, and it asserts that the slot was pre-placed.
            if (convert_to_reg && slot.is_hipi_pre_placed()) {
                // Keep the register and put the extra ones below it.
                if (verbose())
                    rtm_dbg_print("                RE is a reg converted to reg: %s (count %lu)",
                                  atom_node->get_string_hpath().c_str(), static_cast<unsigned long>(n));
                RTM_ASSERT(rtm_is_routing_element_register(atom_node));
                RTM_ASSERT(atom_node->get_location_index() == static_cast<int32_t>(g));
                // The existing register takes the last entry, as it ends up nearest the driver.
                // With n = 3 it gets entry 2, while the loop below makes EXTRA_0 from entry 0 and
                // EXTRA_1 from entry 1; the data then runs from the kept register through EXTRA_1
                // and EXTRA_0 to the sink.
                apply_ff_convert_info(atom_node, convert_info_vec[n - 1]);
                if (RTM_CFG::RTM_ENABLE_ONESPIN_FV) {
                    const RTM_OFFSET_ENTRY &offset = m_flow_state->get_offset_info(slot.get_id());
                    // The key is the index of the last entry plus the offset at the destination.
                    // With n = 3 and m_dst_r = 1 the hint is filed under 3.
                    m_fv_hint_map[static_cast<int>(n) - 1 + offset.m_dst_r].push_back(
                        {offset.m_driver, offset.m_driver, true});
                }
                CDB_ATOM_OTERM *atom_node_q = atom_node->get_output_term_by_type(DB_OPORT_REG_OUT);
                RTM_ASSERT(atom_node_q);
                // Element 0 is overwritten below, so further pending terms would be lost without
                // being connected.
                RTM_ASSERT(last_iterms.size() == 1);
                CDB_ATOM_OTERM *first_q = nullptr;
                for (size_t i = 1; i < n; ++i) {
                    CDB_ATOM_NODE *new_ff =
                        create_ff_for_convert_entry(last_iterms, static_cast<int32_t>(g), convert_info_vec[i - 1], atom_node,
                                                    "EXTRA_" + std::to_string(i - 1), slot, nvd_db, static_cast<int>(i - 1), false);
                    RTM_ASSERT(new_ff != nullptr);
                    // The first extra register is the one nearest the sink, and its output is kept
                    // for the gid path recorded after the loop.
                    if (i == 1) {
                        CDB_ATOM_OTERM *ff_q = new_ff->get_output_term_by_type(DB_OPORT_REG_OUT);
                        RTM_ASSERT(ff_q);
                        first_q = ff_q;
                    }
                    // The input of the new register becomes the pending term, so the next round
                    // places its register one stage closer to the driver.
                    last_iterms[0] = new_ff->get_input_term_by_type(DB_IPORT_D);
                    RTM_ASSERT(last_iterms[0] != nullptr);
                }
                // The pending term is now the input of the last extra register, or the original
                // term when n is 1 and the loop did not run. It must be connected before the next
                // line replaces it with the input of the kept register.
                reconnect_or_fail(atom_node_q);
                last_iterms[0] = atom_node->get_input_term_by_type(DB_IPORT_D);
                RTM_CHECK_TEXT(last_iterms[0] != nullptr, "last_iterms[0] != nullptr");
                // Branches at or below this element must see all n registers, so they are recorded
                // under the output nearest the sink. With n = 1 there is no extra register,
                // first_q is still null, and the kept register's output is used.
                record_re_gid_path(handled_res, current_re_gid_path, n == 1 ? atom_node_q : first_q);
                trace_back_from_placeholders(last_iterms);
            } else if (convert_to_reg) {
                // Promote the routing element to one or more registers.
                ++m_num_hipi_regs_created;
                if (verbose())
                    rtm_dbg_print("                HIPI RE->reg promotion on RE %s (%u)", mgr.get_gid_name(g).c_str(), g);
                bool preserve = false;
                CDB_ATOM_NODE *base_atom = atom_node;
                if (RTM_CFG::RTM_ENABLE_NAME_PRESERVING) {
                    // The name source is taken from the last entry and is an edge id of the dual
                    // graph. -1 means none, and the id is checked for validity before the edge is
                    // read.
                    const int32_t name_from_id = convert_info_vec[n - 1].name_from_id;
                    const RTM_DUAL_GRAPH *graph = m_flow_state->dual_graph();
                    if (name_from_id != -1 && graph && graph->is_valid_edge_id(name_from_id)) {
                        const RTM_HIPI_SLOT ff_slot =
                            mgr.get_slot_from_slot_id(static_cast<int>(graph->get_edge(name_from_id).get_hipi_slot_id()));
                        CDB_ATOM_NODE *ff = ff_slot.get_type() == RTM_NODE_TYPE_FF ? ff_slot.get_atom_node(mgr) : nullptr;
                        // The name is taken over only from an existing simple register without
                        // added pipelining. If any test fails, base_atom stays the slot's own atom
                        // and a suffix is built for the name instead.
                        if (ff && CUT_HIPI_UTIL::is_ff_atom_a_simple_ff(ff) && !rtm_atom_has_add_pipelining(ff)) {
                            preserve = true;
                            base_atom = ff;
                            ++m_num_preserved_names;
                        }
                    }
                }
                std::string name;
                if (!preserve)
                    get_preserved_name_suffix(atom_node, the_node, name);
                // The name argument is empty when a name is preserved. The walk then goes on from
                // whatever make_re_registers leaves in last_iterms, as this branch does not assign
                // it.
                const auto [ff_q, ff_atom] = make_re_registers(last_iterms, static_cast<int32_t>(g), slot, base_atom,
                                                              preserve ? std::string() : name, nvd_db, preserve);
                RTM_ASSERT(ff_q);
                RTM_ASSERT(ff_atom);
                // The returned output serves the branches recorded for later walks, while the
                // returned atom is registered with the slot manager under this gid.
                record_re_gid_path(handled_res, current_re_gid_path, ff_q);
                mgr.add_re_gid_atom(g, ff_atom);
                trace_back_from_placeholders(last_iterms);
            } else {
                // Demote the pre-placed register: the walk goes on above it.
                RTM_ASSERT(slot.is_hipi_pre_placed());
                RTM_CHECK_TEXT(rtm_is_routing_element_register(atom_node),
                               "CUT_ATOM_UTIL::is_hipi_marked_reg_with_place_check(atom, true)");
                // Walks from several input terms can reach the same register, so the set keeps it
                // once. Here it is only collected and stays in the netlist.
                if (demoted_regs.contains(atom_node)) {
                    rtm_dbg_print("                Already seen HIPI RE->reg demotion for %s",
                                  atom_node->get_string_hpath().c_str());
                } else {
                    if (verbose())
                        rtm_dbg_print("                HIPI RE->reg demotion for %s on RE %s (%u)",
                                      atom_node->get_string_hpath().c_str(), mgr.get_gid_name(g).c_str(), g);
                    demoted_regs.insert(atom_node);
                }
                CDB_ATOM_OTERM *ff_q = atom_node->get_output_term_by_type(DB_OPORT_REG_OUT);
                RTM_ASSERT(ff_q);
                RTM_ASSERT(last_iterms.size() == 1);
                // Terms below keep their connection to this register's output. What gets connected
                // further up is its D input, so the register remains a link in the chain between
                // them and the new driver.
                last_iterms[0] = atom_node->get_input_term_by_type(DB_IPORT_D);
                record_re_gid_path(handled_res, current_re_gid_path, ff_q);
                trace_back_from_placeholders(last_iterms);
            }
        } else if (CDB_ATOM_NODE *atom_node = mgr.find_pre_placed_atom(g)) {
            if (verbose())
                rtm_dbg_print("                HIPI reg already exists for %s on RE %s (%u)",
                              atom_node->get_string_hpath().c_str(), mgr.get_gid_name(g).c_str(), g);
            RTM_CHECK_TEXT(rtm_is_routing_element_register(atom_node),
                           "CUT_ATOM_UTIL::is_hipi_marked_reg_with_place_check(atom, true)");
            // This register has no conversion entries and stays as it is. Its location must be
            // this very gid, or the routing tree and the placement would describe different
            // registers.
            RTM_CHECK_TEXT(atom_node->get_location_index() == static_cast<int32_t>(g), "atom->get_location_index() == re_gid");
            CDB_ATOM_OTERM *ff_q = atom_node->get_output_term_by_type(DB_OPORT_REG_OUT);
            RTM_ASSERT(ff_q);
            record_re_gid_path(handled_res, current_re_gid_path, ff_q);
            RTM_ASSERT(last_iterms.size() == 1);
            CDB_ATOM_ITERM *prev_iterm = last_iterms[0];
            // The netlist must agree with the tree here: the pending term has to be driven
            // directly by the register found at this gid. Otherwise the trace below would start
            // from the wrong place.
            RTM_CHECK_TEXT(prev_iterm && prev_iterm->get_source() && prev_iterm->get_source()->get_atom() == atom_node,
                           "prev_iterm && prev_iterm->get_source() && prev_iterm->get_source()->get_my_node() == atom_node");
            // Several registers can share this gid, so the trace passes them all instead of taking
            // just the D input of the one found.
            last_iterms[0] = trace_back_from_pre_placed(prev_iterm, static_cast<int32_t>(g));
            trace_back_from_placeholders(last_iterms);
        }

        // Kept for the dead-end message of a non-routing element, which has no gid of its own to
        // name.
        last_re = g;
        const int parent = routing.get_parent_element(element);
        if (parent < 0) {
            warn_dead_end(iterm, root_oterm, mgr.get_gid_name(g), root_node_id);
            // As with the other dead end, the code after the loop still connects pending terms to
            // the root output and records the path.
            break;
        }
        element = parent;
    }
    if (element == root_node_id && extra_verbose())
        rtm_dbg_print("            Hit root oterm");
    // Without a slot on the way this walk left the connections alone, so the term already has its
    // driver. Otherwise the input of the topmost register, or of the register being demoted, still
    // has to be tied to the root output.
    if (found)
        reconnect_or_fail(root_oterm);
    // What is left in the path has no register above it. Recording it under the root output is
    // what lets a later walk stop early at these elements.
    record_re_gid_path(handled_res, current_re_gid_path, root_oterm);
}

// Climbs the same tree again but changes nothing: current follows the netlist backwards through
// the registers while element climbs the routing. A mismatch between the two is reported as an
// error.
void RTM_ATOM_MGR::check_iterm_routing_path(CDB_ATOM_ITERM *iterm, CDB_ATOM_OTERM *root_oterm, int root_node_id,
                                            const HANDLED_RES &handled_res)
{
    (void)handled_res;
    if (RTM_INI::hipi_marked_always_placeholder)
        return;
    CDB_RE_ROUTING &routing = *routing_of(m_flow_state);
    const RTM_HIPI_SLOT_MGR &mgr = *slot_mgr(m_flow_state);
    const int sink = walk_start(routing, iterm);
    if (sink < 0)
        return;
    CDB_ATOM_ITERM *current = trace_back_iterm_from_placeholder(iterm);
    int element = sink;
    while (element != root_node_id) {
        uint32_t g = 0;
        if (is_routing_element(routing, element, g)) {
            CDB_ATOM_ITERM *previous = current;
            // If the driver is not located at this gid nothing is passed and current stays the
            // same term as previous.
            current = trace_back_from_pre_placed(current, static_cast<int32_t>(g));
            if (CDB_ATOM_NODE *atom = mgr.find_pre_placed_atom(g)) {
                RTM_CHECK_TEXT(rtm_is_routing_element_register(atom),
                               "CUT_ATOM_UTIL::is_hipi_marked_reg_with_place_check(atom, true)");
                RTM_CHECK_TEXT(atom->get_location_index() == static_cast<int32_t>(g), "atom->get_location_index() == re_gid");
                // After the trace, current is the input of the last register passed, so its atom
                // must be the one the manager holds for this gid. With A feeding the sink and B
                // feeding A, both at one gid, current ends on B, and finding A there would be an
                // error.
                if (!current || current->get_atom() != atom)
                    RTM_INTERNAL_ERROR("Mismatch between source (skipping dups) of %s => %s and found atom %s at RE %s (%u)",
                                       previous ? previous->get_atom()->get_string_hpath().c_str() : "<null>",
                                       current ? current->get_atom()->get_string_hpath().c_str() : "<null>",
                                       atom->get_string_hpath().c_str(), mgr.get_gid_name(g).c_str(), g);
            }
            const int parent = routing.get_parent_element(element);
            if (parent < 0) {
                warn_dead_end(iterm, root_oterm, mgr.get_gid_name(g), root_node_id);
                // The driver comparison after the loop still runs after a dead end.
                break;
            }
            element = parent;
            continue;
        }
        const int parent = routing.get_parent_element(element);
        if (parent < 0) {
            RTM_INTERNAL_WARNING("Invalid node id for non-routing node");
            break;
        }
        element = parent;
    }
    if (element == root_node_id && extra_verbose())
        rtm_dbg_print("            Hit root oterm");
    // With the registers along the path passed, the remaining driver must be the root output
    // itself. A register that was not passed shows up here as the wrong driver, and a null current
    // counts as a mismatch too.
    const CDB_ATOM_OTERM *driver = current ? current->get_source(CDB_TRAVERSE_HIER) : nullptr;
    if (driver != root_oterm)
        RTM_INTERNAL_ERROR("Mismatch between source of %s => %s and root oterm %s",
                           current ? current->get_atom()->get_string_hpath().c_str() : "<null>",
                           driver ? driver->get_atom()->get_string_hpath().c_str() : "<null>",
                           root_oterm->get_atom()->get_string_hpath().c_str());
}
