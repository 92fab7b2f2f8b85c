// Passes of the flow-state initialisation over the fresh dual graph and constraint graph: slots
// no clock can reach are forbidden any register, routing-element flags are cleared at registers
// and blocks, LAB clock-enable slots are tied and clock-enable / synchronous-clear LEIMs disabled;
// the add_pipelining groups, the atom-modification utility and the power-up map; the fmax reports
// around the slot form of the host netlist, the initial upper slack bounds, the don't-touch dump
// and the hold-fix cost.
#include <cmath>
#include <fstream>
#include <set>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "host/design/amm/amm_atom_mod_manager.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/support/cfg/cfg.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/design/dtrait/dtrait.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/device/dygr/dygr_route_info.h"
#include "host/support/gen/gen_profiler.h"
#include "host/support/gen/gen_text.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "host/design/hdb/hdb_option_constants.h"
#include "host/device/hipi/hipi_util.h"
#include "host/support/msg/msg_post.h"
#include "host/support/put/put_processor_manager.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "host/timing/tdc/tdc_accessories.h"
#include "host/design/zhd/zhd.h"
#include "config/rtm_cfg.h"
#include "config/rtm_zsf.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "core/rtm_hold.h"
#include "device/rtm_clock_map.h"
#include "device/rtm_corner_mgr.h"
#include "device/rtm_device_element.h"
#include "device/rtm_dygr.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "flow/rtm_flow_links.h"
#include "flow/rtm_flow_state.h"
#include "graphs/rtm_constraint_graph.h"
#include "graphs/rtm_domain_mgr.h"
#include "graphs/rtm_dual_graph.h"
#include "graphs/rtm_dual_graph_builder.h"
#include "netlist/rtm_misc.h"
#include "netlist/rtm_netlist.h"
#include "netlist/rtm_rnl_netlist.h"
#include "reports/rtm_fmax_summary.h"
#include "reports/rtm_report.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "restrictions/rtm_partition_crossing.h"
#include "timing/rtm_common_timing_analysis_tdc.h"
#include "timing/rtm_timing_analysis.h"

// ---------------------------------------------------------------- slot pre-restriction

void pre_restrict_hipi_slots(RTM_FLOW_STATE &fs)
{
    // Compares the slot of each dual graph edge with the clocks of the timing domains that touch
    // it, and restricts the slot if none of them can arrive there. Doubt favours the slot: a
    // domain whose clocks have no known source keeps it usable. The timing analysis must exist,
    // because the domains come from it; the clock map may be null.
    GEN_PROFILER profiler("RTM", "pre_restrict_hipi_slots");
    static const bool s_parallel = cfg_is_on("rtm_parallel_pre_restrict_hipi_slots", true);
    RTM_CONSTRAINT_GRAPH &cg = *fs.constraint_graph();
    const RTM_DUAL_GRAPH &dg = *fs.dual_graph();
    const RTM_HIPI_SLOT_MGR &mgr = *fs.hipi_slot_mgr();
    const RTM_DOMAIN_MGR &domains = rtm_link_domain_mgr(*fs.timing_analysis());
    const RTM_CLOCK_MAP *clock_map = fs.m_clock_map.get();
    uint64_t restricted = 0;

    PUT_SCOPED_PARALLEL_CLAIM claim(true, 1);
    if (s_parallel) {
        // In parallel mode the workers queue their constraints, and the queue is applied after the
        // loop. Queueing has to be on and the flag set before the first worker starts.
        cg.start_queueing_constraints();
        RTM_FLOW_STATE::set_multi_threaded(true);
    } else {
        claim.start();
    }
    auto visit = [&](uint32_t e) {
        const RDG_EDGE &edge = dg.get_edge(static_cast<RDG_EDGE_ID>(e));
        // An edge with no node at either end has no domains to check and is left out.
        if (edge.get_src_node_id() == RDG_INVALID_NODE_ID && edge.get_dst_node_id() == RDG_INVALID_NODE_ID)
            return;
        const RTM_HIPI_SLOT slot = mgr.get_slot_from_slot_id(static_cast<int>(edge.get_hipi_slot_id()));
        // Input-terminal and routing-element slots are the candidates; other kinds, such as
        // register slots, are left alone.
        if (slot.get_type() != RTM_NODE_TYPE_ITERM && slot.get_type() != RTM_NODE_TYPE_RE)
            return;
        const RNL_NODE keeper = slot.get_keeper_site(mgr);
        // Where the keeper site is itself a register or latch, the slot is in use already, and a
        // restriction would contradict the netlist.
        if (!keeper.is_null() && keeper.is_reg_or_latch())
            return;
        // The domains of the edge are the union over its two ends: {0, 2} at the source and {2, 5}
        // at the destination give {0, 2, 5}.
        ZTL_BOOL_VECTOR cts;
        if (edge.get_src_node_id() != RDG_INVALID_NODE_ID)
            cts = cg.get_relevant_cts(static_cast<uint32_t>(edge.get_src_node_id()));
        if (edge.get_dst_node_id() != RDG_INVALID_NODE_ID) {
            const ZTL_BOOL_VECTOR &other = cg.get_relevant_cts(static_cast<uint32_t>(edge.get_dst_node_id()));
            // With no source node the vector still has size 0 and nothing to merge into, so the
            // destination's set is copied instead.
            if (cts.size() == 0)
                cts = other;
            else
                cts |= other;
        }
        // One reachable clock in one domain is enough to keep the slot. An edge whose domain set
        // is empty leaves this false, so its slot ends up restricted.
        bool keep = false;
        for (uint32_t ct = 0; ct < cts.size() && !keep; ++ct) {
            if (!cts.at(ct))
                continue;
            // The bit positions come from the constraint graph and the table from the timing
            // analysis. An index past the table would mean that the two disagree about the
            // domains, which is an internal error.
            if (static_cast<int>(ct) >= domains.get_num_ct())
                RTM_INTERNAL_ERROR("ct_index < m_reverse_ct_mapper.size()");
            // The sources of both clocks of the domain are gathered in one set; -1 stands for a
            // side without a clock.
            const auto [src_clock, dst_clock] = domains.get_stored_pair(static_cast<int>(ct));
            std::set<const CDB_ATOM_OTERM *> oterms;
            if (clock_map) {
                const auto &by_clock = clock_map->get_clock_id_to_oterm_vec();
                if (src_clock != -1 && static_cast<size_t>(src_clock) < by_clock.size())
                    oterms.insert(by_clock[src_clock].begin(), by_clock[src_clock].end());
                // Skipped when both sides use the same clock, whose sources are in the set
                // already.
                if (dst_clock != -1 && dst_clock != src_clock && static_cast<size_t>(dst_clock) < by_clock.size())
                    oterms.insert(by_clock[dst_clock].begin(), by_clock[dst_clock].end());
            }
            // With no known source, or no clock map at all, reach cannot be disproved, so the slot
            // stays usable. Leaving here also means that clock_map is not null in the loop below.
            if (oterms.empty()) {
                keep = true;
                break;
            }
            // A hop of -1 means that this source has no clock leaf that serves the slot. The first
            // source with another answer settles the matter.
            for (const CDB_ATOM_OTERM *o : oterms)
                if (clock_map->get_clock_leaf_re_hop(o, slot) != -1) {
                    keep = true;
                    break;
                }
        }
        if (keep)
            return;
        if (RTM_CFG::RTM_DUMP_TIMING_CONSTRAINTS)
            rtm_dbg_print("Disabling %s since it cannot access any clocks", slot.get_kind_text(mgr, true).c_str());
        // The slot is given as both ends of the constraint and the last two arguments are 0, the
        // same form that disable_ce_sclr_leims uses.
        cg.add_slot_restriction_constraint(slot.get_id(), slot.get_id(), RBF_EDGE::RESTRICT_SLOT_USE, 0, 0);
        if (!s_parallel)
            ++restricted;
    };
    // TBB does not split a range of 4096 edges or fewer, so a small graph is handled as a single
    // task.
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, dg.get_num_edges(), 4096),
                      [&](const tbb::blocked_range<uint32_t> &r) {
                          for (uint32_t e = r.begin(); e != r.end(); ++e)
                              visit(e);
                      });
    // The multi-threaded flag is dropped first, and then the queue is applied on this thread. The
    // count is passed along because visit leaves it untouched in this mode.
    if (s_parallel) {
        RTM_FLOW_STATE::set_multi_threaded(false);
        cg.add_queued_constraints_non_timing(restricted);
    }
    rtm_dbg_print("Restricted %u slots since they did not have access to any clocks", static_cast<unsigned>(restricted));
}

// ---------------------------------------------------------------- routing-element marks

void RTM_FLOW_STATE::mark_re_nodes(const std::vector<int32_t> *node_to_rdg_node_id)
{
    // This pass clears m_is_re_node and never sets it. It works from two sides: first the
    // terminals of registers and blocks in the atom netlist, then the register slots on the dual
    // graph edges. Simple registers are left out of both, so their nodes keep the mark unless
    // another atom or slot clears it.
    rtm_dbg_print("Marking RE nodes...");
    const TDB_NETLIST *tdb = rtm_link_tdb_netlist(*m_tdb_netlist_mgr);
    RTM_ASSERT(tdb != nullptr);
    RTM_ASSERT(node_to_rdg_node_id != nullptr);
    const std::vector<int32_t> &map = *node_to_rdg_node_id;
    RTM_DUAL_GRAPH &dg = *m_dual_graph;
    // Goes from a host timing node to its netlist node and on to its dual graph node, and returns
    // quietly where there is no counterpart. With check set, a missing netlist node is an internal
    // error; that is asked for at data inputs, while outputs may lack one.
    auto clear_of = [&](const TDB_NODE *tdb_node, bool check) {
        if (tdb_node == nullptr)
            return;
        const RNL_NODE n = m_rnl_netlist->get_rnl_node_of_tdb_node(tdb_node);
        if (n.is_null()) {
            if (check)
                RTM_INTERNAL_ERROR("rnl_node");
            return;
        }
        const size_t id = static_cast<size_t>(n.get_id());
        // An id beyond the end of the map counts as -1, so such a node is skipped and not read out
        // of bounds.
        const int32_t rdg = id < map.size() ? map.at(id) : -1;
        if (rdg == -1)
            return;
        if (static_cast<uint32_t>(rdg) >= dg.get_num_nodes())
            RTM_INTERNAL_ERROR("node_id < static_cast<RDG_NODE_ID>(m_nodes.size())");
        dg.get_node(rdg).m_is_re_node = 0;
    };
    for (CDB_ATOM_NODE *atom : m_atom_netlist->nodes(CDB_TRAVERSE_HIER)) {
        if (!rtm_atom_is_reg_or_block(atom) || (atom->is_ff() && CUT_HIPI_UTIL::is_ff_atom_a_simple_ff(atom)))
            continue;
        // Unconnected pins, and pins that do not carry plain data, are passed over.
        for (const CDB_ATOM_ITERM *iterm : atom->iterms())
            if (iterm->is_connected() && rtm_is_plain_data_iterm(iterm))
                clear_of(tdb->get_tdb_node_from_iterm(iterm), true);
        for (const CDB_ATOM_OTERM *oterm : atom->oterms())
            if (cdb_is_connected(oterm, CDB_TRAVERSE_HIER))
                clear_of(tdb->get_tdb_node_from_oterm(oterm), false);
    }
    const RTM_HIPI_SLOT_MGR &mgr = *m_hipi_slot_mgr;
    // The second side starts from the edges. Here the nodes at both ends of a register slot lose
    // the mark, where the atom loop reaches the nodes of the terminals themselves.
    for (uint32_t e = 0; e < dg.get_num_edges(); ++e) {
        const RDG_EDGE &edge = dg.get_edge(static_cast<RDG_EDGE_ID>(e));
        const RTM_HIPI_SLOT slot = mgr.get_slot_from_slot_id(static_cast<int>(edge.get_hipi_slot_id()));
        if (slot.get_type() == RTM_NODE_TYPE_FF) {
            RTM_ASSERT(slot.is_rtm_invariant_oterm());
            // Registers in a clock-enable loop or with Q feedback do not clear the marks of their
            // neighbours.
            if (slot.is_ce_loop_or_qfbk_ff())
                continue;
        } else if (slot.get_type() != RTM_NODE_TYPE_FREE_FF) {
            continue;
        }
        RTM_DONT_TOUCH dt;
        // Type 51 in the don't-touch set exempts a slot. The manager is tested for null first, and
        // dt is read after a successful lookup only.
        if (m_dont_touch_mgr && m_dont_touch_mgr->get_slot_dont_touch(slot, dt) && dt.m_types.test(51))
            continue;
        const CDB_ATOM_NODE *atom = slot.get_atom_node(mgr);
        // A slot with no atom is not exempted by this test, so its neighbours still lose the mark.
        if (atom && atom->is_ff() && CUT_HIPI_UTIL::is_ff_atom_a_simple_ff(atom))
            continue;
        // Either end of the edge can be missing, so the two are handled separately.
        if (edge.get_src_node_id() != RDG_INVALID_NODE_ID)
            dg.get_node(edge.get_src_node_id()).m_is_re_node = 0;
        if (edge.get_dst_node_id() != RDG_INVALID_NODE_ID)
            dg.get_node(edge.get_dst_node_id()).m_is_re_node = 0;
    }
}

// ---------------------------------------------------------------- LAB clock-enable slots

namespace {

// Key for a group of places: the device x and y plus z divided by 4, so that four neighbouring z
// positions share one key. The order compares x, then y, then z4, which gives std::map the strict
// ordering it needs: (2, 9, 1) sorts before (3, 0, 0).
struct XYZ_KEY
{
    int x, y, z4;
    bool operator<(const XYZ_KEY &o) const
    {
        return x != o.x ? x < o.x : y != o.y ? y < o.y : z4 < o.z4;
    }
};

// The LAB slot kind of a slot's location (NONE without one).
HIPI::LAB_HIPI_TYPE lab_type_of(const RTM_HIPI_SLOT &slot, const RTM_HIPI_SLOT_MGR &mgr, const RTM_DYGR &dygr)
{
    const DEV_GLOBAL_ID gid = slot.get_location_id(mgr);
    // NONE matches neither of the kinds the callers look for, so slots without a location drop out
    // there. The same answer is given when the device has no slot utility.
    if (gid == DEV_ILLEGAL_GLOBAL_ID || dygr.get_hipi_util() == nullptr)
        return HIPI::LAB_HIPI_TYPE::NONE;
    return dygr.get_hipi_util()->get_lab_hipi_type(gid);
}

} // namespace

// Walks the edges in id order and remembers the first clock-enable slot at each place. Later slots
// with the same key are tied to that first one, so a group forms a star around it and not a chain.
// The ties go into the constraint graph, which must exist by now.
void RTM_FLOW_STATE::tie_lab_clock_enable_slots()
{
    // Only the FM family's LABs have clock-enable slots; elsewhere the setting has nothing to tie.
    if (!is_fm()) {
        rtm_dbg_print("RTM_TIE_CLOCK_ENABLE_HIPIS_IN_ALM: no LAB clock-enable slots on this family, nothing tied");
        return;
    }
    const RTM_DUAL_GRAPH &dg = *m_dual_graph;
    const RTM_HIPI_SLOT_MGR &mgr = *m_hipi_slot_mgr;
    std::map<XYZ_KEY, RDG_EDGE_ID> first_at;
    std::set<RDG_EDGE_ID> tied_at; // first slots of places with a tie
    int pairs = 0;
    for (uint32_t e = 0; e < dg.get_num_edges(); ++e) {
        const RDG_EDGE &edge = dg.get_edge(static_cast<RDG_EDGE_ID>(e));
        const RTM_HIPI_SLOT slot = mgr.get_slot_from_slot_id(static_cast<int>(edge.get_hipi_slot_id()));
        if (lab_type_of(slot, mgr, *m_dygr) != HIPI::LAB_HIPI_TYPE::CEN)
            continue;
        const DYGR_PLACE_ELEMENT *place =
            m_die_info->get_place_info()->get_place_element(slot.get_location_id(mgr));
        // A location without a place element has no coordinates to group by, so its slot stays
        // untied.
        if (place == nullptr)
            continue;
        // The integer division does the grouping: z from 4 to 7 gives 1, and z from 8 to 11 gives
        // 2.
        const XYZ_KEY key{place->x, place->y, place->z / 4};
        // emplace leaves an existing entry alone, so the iterator points at the first edge of the
        // place whether or not this one was inserted.
        auto [it, fresh] = first_at.emplace(key, edge.get_id());
        if (fresh)
            continue;
        const RDG_EDGE &first = dg.get_edge(it->second);
        // Tied edges change together, so they have to start with the same register count. A
        // mismatch is a hard error and not a tie left out; the message names both slots.
        if (first.get_reg_count() != edge.get_reg_count()) {
            const RTM_HIPI_SLOT first_slot = mgr.get_slot_from_slot_id(static_cast<int>(first.get_hipi_slot_id()));
            RTM_INTERNAL_ERROR("Cannot tie the following slots together becaused of mismatched register count (%d and "
                               "%d resp.):\n%s\n%s",
                               first.get_reg_count(), edge.get_reg_count(), first_slot.get_string(mgr).c_str(),
                               slot.get_string(mgr).c_str());
        }
        // Three slots at one place make two ties: the statistic below grows by 2 and then by 1, to
        // 3, while pairs ends at 2.
        m_constraint_graph->tie_edges(first, edge);
        // The slots that must be retimed together: the first at the place once, each tied one.
        rtm_stat_add(rtm_stat_sclr_ena_slots_retimed_together, tied_at.insert(it->second).second ? 2 : 1);
        ++pairs;
    }
    rtm_dbg_print("Tied %d lab hipi clock enable slot pairs", pairs);
}

// For a clock-enable or clear slot whose switch is on, looks back through the source node of its
// edge to the one edge that feeds it, the LEIM. It then checks that the fanout of that node agrees
// with the LEIM before the constraint is added. Slots that do not have this shape are skipped,
// while a fanout that contradicts it raises an internal error.
void RTM_FLOW_STATE::disable_ce_sclr_leims()
{
    // Only the FM family's LABs have clock-enable and synchronous-clear LEIM slots.
    if (!is_fm()) {
        rtm_dbg_print("RTM_CE_LEIM_IS_NOT_HIPI / RTM_SCLR_LEIM_IS_NOT_HIPI: no LAB LEIM slots on this family, "
                      "nothing disabled");
        return;
    }
    const RTM_DUAL_GRAPH &dg = *m_dual_graph;
    const RTM_HIPI_SLOT_MGR &mgr = *m_hipi_slot_mgr;
    // Keyed by the LEIM edge, so a LEIM that feeds several slots is dealt with once, and the
    // totals logged at the end count LEIMs and not slots.
    std::set<RDG_EDGE_ID> handled;
    int clken = 0, sclr = 0;
    for (uint32_t e = 0; e < dg.get_num_edges(); ++e) {
        const RDG_EDGE &edge = dg.get_edge(static_cast<RDG_EDGE_ID>(e));
        const RTM_HIPI_SLOT slot = mgr.get_slot_from_slot_id(static_cast<int>(edge.get_hipi_slot_id()));
        const HIPI::LAB_HIPI_TYPE type = lab_type_of(slot, mgr, *m_dygr);
        // Each kind has its own switch. A slot has a single kind, so at most one of the two flags
        // is true.
        const bool ce = type == HIPI::LAB_HIPI_TYPE::CEN && RTM_CFG::RTM_CE_LEIM_IS_NOT_HIPI;
        const bool sc = type == HIPI::LAB_HIPI_TYPE::SCLR && RTM_CFG::RTM_SCLR_LEIM_IS_NOT_HIPI;
        if (!ce && !sc)
            continue;
        const RDG_NODE_ID src = edge.get_src_node_id();
        // Without a source node there is no feeding edge to look back to.
        if (src == RDG_INVALID_NODE_ID)
            continue;
        if (static_cast<uint32_t>(src) >= dg.get_num_nodes())
            RTM_INTERNAL_ERROR("node_id < static_cast<RDG_NODE_ID>(m_nodes.size())");
        const RDG_NODE &node = dg.get_node(src);
        // The incoming edges form a half-open range, so the difference is their number. A range
        // from 10 to 12 means two inputs, hence no single LEIM, and the slot is skipped.
        if (node.m_in_end - node.m_in_begin != 1)
            continue;
        const RDG_EDGE_ID leim_edge_id = *node.begin_in_edges(dg);
        if (handled.count(leim_edge_id))
            continue;
        const RDG_EDGE &leim_edge = dg.get_edge(leim_edge_id);
        const RTM_HIPI_SLOT leim_slot = mgr.get_slot_from_slot_id(static_cast<int>(leim_edge.get_hipi_slot_id()));
        const DEV_GLOBAL_ID leim_gid = leim_slot.get_re_gid_safe();
        // A feeding slot without a routing-element location cannot be a LEIM. It is passed over
        // quietly, unlike the disagreements below.
        if (leim_gid == DEV_ILLEGAL_GLOBAL_ID)
            continue;
        int leim_x = 0, leim_y = 0;
        m_die_info->get_gid_xy(leim_gid, leim_x, leim_y);
        // What this node drives must sit at the LEIM's own x and y and be of the same kind. The
        // loop includes the edge being handled, and it is finished before a constraint is added.
        for (auto it = node.begin_out_edges(dg); it != node.end_out_edges(dg); ++it) {
            const RTM_HIPI_SLOT out =
                mgr.get_slot_from_slot_id(static_cast<int>(dg.get_edge(*it).get_hipi_slot_id()));
            int x = 0, y = 0;
            m_die_info->get_gid_xy(out.get_location_id(mgr), x, y);
            if (x != leim_x)
                RTM_INTERNAL_ERROR("forward_x == leim_route_x");
            if (y != leim_y)
                RTM_INTERNAL_ERROR("forward_y == leim_route_y");
            if (lab_type_of(out, mgr, *m_dygr) != type)
                RTM_INTERNAL_ERROR("Unexpected dual graph fanout from slot %s", leim_slot.get_string(mgr).c_str());
        }
        if (rtm_get_gid_element_enum(leim_gid) != DEV_ELEMENT_LEIM)
            RTM_INTERNAL_ERROR("rtm_get_enum_from_gid(leim_gid) == DEV_ELEMENT_LEIM");
        m_constraint_graph->add_slot_restriction_constraint(slot.get_id(), slot.get_id(), RBF_EDGE::RESTRICT_SLOT_USE, 0,
                                                            0);
        handled.insert(leim_edge_id);
        // The slot behind the LEIM has it as its one retimable input: it cannot be used.
        rtm_stat_add(rtm_stat_sclr_ena_slots_one_retimable);
        // The two flags exclude each other and one of them is set here, so the else branch is the
        // clear case.
        if (ce)
            ++clken;
        else
            ++sclr;
    }
    rtm_dbg_print("Disabled %d clken leims", clken);
    rtm_dbg_print("Disabled %d sclr leims", sclr);
}

// ---------------------------------------------------------------- add_pipelining groups

namespace {

// "FILE:LINE: " of the register's ADD_PIPELINING assignment when the settings record where it was
// made, so that the warning points at the line to change; empty otherwise.
std::string add_pipelining_where(const RTM_FLOW_STATE &fs, const HDB_INSTANCE_NAME *name)
{
    // An empty source is returned as it is, so that the message does not begin with a stray colon.
    const std::string source = fs.m_zsf->get_instance_option_source(name, ACF_ADD_PIPELINING);
    return source.empty() ? source : source + ": ";
}

// The user learns why an ADD_PIPELINING assignment adds no stages: once per group, for the first
// register that brings the group's value to 0.
void post_add_pipelining_not_used(std::set<std::string> &told, const std::string &group, const std::string &where,
                                  const std::string &path, const char *why)
{
    // insert tells whether the group is new. The set belongs to one run of the grouping, so a
    // group with several reasons gets a warning for the first one met.
    if (!told.insert(group).second)
        return;
    MSG_POST msg(MSG_POST_TYPE_WARNING);
    msg.fill_args("%1!s!ADD_PIPELINING on %2!s! (group %3!s!) adds no pipeline stages: %4!s!/WRTM_ADD_PIPELINING_NOT_USED",
                  where, gen_readable_text(path), gen_readable_text(group), why);
    msg.post();
}

} // namespace

// Collects the registers that carry a positive assignment and posts one message for them together.
// If there are none, it stays silent.
void warn_of_ignored_add_pipelining(const RTM_FLOW_STATE &fs)
{
    int count = 0;
    std::string first, where;
    for (CDB_ATOM_NODE *atom : fs.m_atom_netlist->nodes(CDB_TRAVERSE_HIER)) {
        int32_t value = 0;
        // Atoms other than registers get a null name, which the next test rejects along with
        // missing and non-positive assignments.
        const HDB_INSTANCE_NAME *name = atom->is_ff() ? atom->get_instance_name() : nullptr;
        if (!name || !fs.m_zsf->get_instance_int_option(name, ACF_ADD_PIPELINING, value) || value <= 0)
            continue;
        // The post-increment makes this true for the first register alone. With three registers
        // count ends at 3, and the message names the first one followed by " and others".
        if (count++ == 0) {
            first = atom->get_string_hpath();
            where = add_pipelining_where(fs, name);
        }
    }
    if (count == 0)
        return;
    MSG_POST msg(MSG_POST_TYPE_WARNING);
    msg.fill_args("%1!s!ADD_PIPELINING on %2!d! register(s) (%3!s!%4!s!) is ignored: add_pipelining is off "
                  "(set_global_assignment -name ENABLE_ADD_PIPELINING ON turns it on)/WRTM_ADD_PIPELINING_IGNORED",
                  where, count, gen_readable_text(first), count > 1 ? " and others" : "");
    msg.post();
}

// Builds one entry per add-pipelining group, holding the smallest value among its registers. The
// value a register asks for is first reduced by what the trait table records for it and then
// forced to 0 by conditions that rule out extra stages. A register forced to 0 still joins its
// group, which is how one unsuitable register keeps the whole group from getting stages.
void setup_add_pipelining_groups(RTM_FLOW_STATE &fs)
{
    std::set<std::string> told;
    GEN_PROFILER profiler("RTM", "setup_add_pipelining_groups");
    rtm_dbg_print("Setting up add_pipelining groups");
    const DTRAIT::TRAIT_DEF *trait = rtm_get_auto_pipeline_trait();
    DTRAIT::TRAIT_TABLE &table = DTRAIT::GLOBAL_TRAIT_TABLE_ACCESSOR::get();
    AMM_ATOM_MOD_MANAGER *amm = AMM_ATOM_MOD_MANAGER::get();
    fs.m_add_pipelining_groups = std::make_unique<RTM_ADD_PIPELINING_GROUP_MAP>();
    RTM_ADD_PIPELINING_GROUP_MAP &groups = *fs.m_add_pipelining_groups;
    for (CDB_ATOM_NODE *atom : fs.m_atom_netlist->nodes(CDB_TRAVERSE_HIER)) {
        if (!atom->is_ff() || !atom->is_modifiable() || !RTM_CFG::RTM_SUPPORT_ADD_PIPELINING)
            continue;
        const HDB_INSTANCE_NAME *name = atom->get_instance_name();
        int32_t value = 0;
        // A register without a positive assignment does not join a group, so it cannot lower the
        // group's value.
        if (!name || !fs.m_zsf->get_instance_int_option(name, ACF_ADD_PIPELINING, value) || value <= 0)
            continue;
        const std::string group = add_pipelining_group_name(fs.m_zsf.get(), name);
        const uint64_t trait_id = DTRAIT::BASIC_ENABLE<CDB_ATOM_NODE>::dtrait_id(atom);
        // The recorded amount is taken off the request: 5 asked for and 2 recorded leave 3. This
        // comes after the test for a positive value, so a request reduced to 0 still takes part in
        // its group.
        if (table.has_value_impl(trait, trait_id))
            value -= static_cast<int32_t>(table.get_value_impl(trait, trait_id));
        const std::string path = atom->get_string_hpath();
        const std::string where = add_pipelining_where(fs, name);
        // Without a manager the rule set is empty, which counts as not preserved in the next line.
        const AMM_FLAG_SET rules = amm ? amm->get_rules(atom, 41, "HIPI") : 0;
        const bool preserved = ((rules >> AMM_FLAG_USER_DONT_TOUCH) & 1u) && ((rules >> AMM_FLAG_PRESERVE) & 1u);
        // Fixed depth lifts the need for both flags; otherwise one flag without the other is not
        // enough.
        if (!preserved && !RTM_CFG::RTM_ADD_PIPELINING_FIXED_DEPTH) {
            value = 0;
            rtm_dbg_print("Setting add_pipelining value to 0 on group %s because either preserve or don't touch is "
                          "not set on %s.",
                          group.c_str(), path.c_str());
            post_add_pipelining_not_used(told, group, where, path,
                                         "the register needs both DONT_TOUCH and PRESERVE_REGISTER set to ON");
        }
        // The conditions do not exclude each other. Several can apply to the same register, and
        // each then writes its own debug line, while the user's warning stays limited to one per
        // group.
        if (!CUT_HIPI_UTIL::is_ff_atom_a_simple_ff(atom)) {
            value = 0;
            rtm_dbg_print("Setting add_pipelining value to 0 on group %s because register %s has secondary signals.",
                          group.c_str(), path.c_str());
            post_add_pipelining_not_used(told, group, where, path,
                                         "the register has secondary signals (clock enable, clear or load)");
        }
        // With fixed depth the value survives in the early run before placement only. This case
        // writes neither a debug line nor a warning.
        if (RTM_CFG::RTM_ADD_PIPELINING_FIXED_DEPTH && !fs.is_early_rtm_pre_placement())
            value = 0;
        if (fs.m_partition_crossing_registers && fs.m_partition_crossing_registers->is_partition_crossing_register(atom)) {
            value = 0;
            rtm_dbg_print("Setting add_pipelining value to 0 on group %s because register %s feeds partition-crossing "
                          "path.",
                          group.c_str(), path.c_str());
            post_add_pipelining_not_used(told, group, where, path, "the register feeds a partition-crossing path");
        }
        auto it = groups.find(group);
        // The first register met creates the group with its own value, even if that is 0.
        if (it == groups.end()) {
            RTM_ADD_PIPELINING_GROUP g;
            g.m_value = value;
            g.m_registers.emplace(atom, 0);
            groups.insert(group, g);
            rtm_dbg_print("Creating add_pipelining group %s", group.c_str());
            continue;
        }
        // The old value is kept for the log line and the smaller one is stored: registers with 4,
        // 2 and 3 give 4, then 2, and stay at 2. The result does not depend on the order in which
        // the registers are visited.
        const int32_t previous = it->second.m_value;
        it->second.m_value = std::min(previous, value);
        it->second.m_registers.emplace(atom, 0);
        if (previous != value)
            rtm_dbg_print("Node %s has different add_pipelining value than group %s. node_value = %d, group_value = %d. "
                          "Lower value is taken.",
                          path.c_str(), group.c_str(), value, previous);
    }
    rtm_dbg_print("Done setting up add_pipelining groups");
}

// ---------------------------------------------------------------- atom-modification utility

void RTM_FLOW_STATE::setup_amm_atom_mod_manager()
{
    // The order matters: the host's accessories set up atom modification for this netlist first,
    // and then the manager is obtained and its utility kept in m_amu. Missing accessories, a
    // failed set-up or a missing utility stop the run through an assert.
    GEN_PROFILER profiler("RTM", "RTM_FLOW_STATE::setup_amm_atom_mod_manager");
    if (m_report)
        m_report->initialize();
    TDC_ACCESSORIES *tdc = tdc_get_accessories();
    RTM_ASSERT(tdc != 0);
    bool success = tdc->setup_atom_modification(m_facade, m_atom_netlist, TDC_AMM_PARAMS{}, 0, true);
    RTM_ASSERT(success);
    AMM_ATOM_MOD_MANAGER *amm = rtm_get_or_create_atom_mod_manager(m_atom_netlist, true);
    m_amu = amm->get_utility(7, 0);
    RTM_ASSERT(m_amu);
    // The utility belongs to the host's atom-modification manager, which outlives the run.
    m_owns_amu = false;
}

// ---------------------------------------------------------------- power-up map

void setup_powers_up_map(RTM_FLOW_STATE &fs)
{
    // Records how the register in a slot powers up, keyed by slot id. A slot missing from the map
    // had no register when the map was made. The map starts afresh on each call, and the statistic
    // at the end comes from the atom netlist, separately from the slots.
    GEN_PROFILER profiler("RTM", "setup_powers_up_map");
    fs.m_power_up_map = std::make_unique<RTM_POWER_UP_MAP>();
    const RTM_DUAL_GRAPH &dg = *fs.dual_graph();
    const RTM_HIPI_SLOT_MGR &mgr = *fs.hipi_slot_mgr();
    for (uint32_t e = 0; e < dg.get_num_edges(); ++e) {
        const RDG_EDGE &edge = dg.get_edge(static_cast<RDG_EDGE_ID>(e));
        if (edge.get_src_node_id() == RDG_INVALID_NODE_ID && edge.get_dst_node_id() == RDG_INVALID_NODE_ID)
            continue;
        const RTM_HIPI_SLOT slot = mgr.get_slot_from_slot_id(static_cast<int>(edge.get_hipi_slot_id()));
        const bool ff_slot = slot.get_type() == RTM_NODE_TYPE_FF;
        // A routing-element slot counts if an atom has already been placed at its location; an
        // empty one has no power-up state to record.
        const bool re_with_register =
            slot.get_type() == RTM_NODE_TYPE_RE && mgr.find_pre_placed_atom(slot.get_gid()) != nullptr;
        if (!ff_slot && !re_with_register)
            continue;
        const CDB_ATOM_NODE *atom = slot.get_atom_node(mgr);
        // Both accepted kinds are expected to hold a register, so a slot with no atom, or with
        // another kind of atom, is an error and not a skip.
        RTM_ASSERT(atom != 0 && atom->is_ff());
        RTM_POWER_UP_VALUE v;
        // Don't-care needs the global switch and the atom's attribute together. The high or low
        // value is stored in either case.
        v.m_dont_care = RTM_CFG::RTM_INITIAL_CONDITION_DONT_CARE && rtm_atom_cga_attribute_240(atom);
        v.m_powers_up_high = atom->is_power_up_high();
        if (RTM_CFG::RTM_INITIAL_CONDITION_DONT_CARE_VERBOSE)
            rtm_dbg_print("** Processing ATOM %s: powers up at %s, don't care = %s", atom->get_string_hpath().c_str(),
                          v.m_powers_up_high ? "high" : "low", v.m_dont_care ? "true" : "false");
        (*fs.m_power_up_map)[static_cast<uint32_t>(slot.get_id())] = v;
    }
    // Counts the registers without the attribute, whatever the don't-care switch says. If 3 of 10
    // registers have it, the figure is 7, even when the switch is off and the map marks none as
    // don't-care.
    uint64_t care = 0;
    for (CDB_ATOM_NODE *atom : fs.m_atom_netlist->nodes(CDB_TRAVERSE_HIER))
        if (atom->is_ff() && !rtm_atom_cga_attribute_240(atom))
            ++care;
    rtm_stat_set(rtm_stat_alm_registers_powerup_care, care);
}

// ---------------------------------------------------------------- fmax reports

void RTM_FLOW_STATE::pre_slot_fmax_report(std::vector<RTM_FMAX_ROW> &rows)
{
    // Runs an analysis of its own, because initialize has not timed the design yet when it calls
    // this. The caller's rows are replaced, not added to.
    perform_vanilla_timing_analysis(nullptr, true, false, nullptr);
    RTM_FMAX_SUMMARY summary;
    rtm_collect_clock_fmax_rows(summary, nullptr);
    rows = summary.get_clock_rows();
    rtm_dbg_print("Pre-hipi fmax report:");
    for (const RTM_FMAX_ROW &r : rows)
        rtm_dbg_print("%s %s", r.m_clock_name.c_str(), r.m_fmax.c_str());
}

// Runs no analysis: it reads what the latest one left behind. Both lists must have the same length
// and the same clock order, which the asserts check because rows are compared by index. No
// register has been moved yet, so a large difference points at the slot form of the netlist and
// not at retiming.
void RTM_FLOW_STATE::post_slot_fmax_report(const std::vector<RTM_FMAX_ROW> &non_hipi_fmax_info)
{
    RTM_FMAX_SUMMARY summary;
    rtm_collect_clock_fmax_rows(summary, nullptr);
    const std::vector<RTM_FMAX_ROW> hipi_fmax_info = summary.get_clock_rows();
    rtm_dbg_print("Post-hipi (pre-retiming) fmax report:");
    for (const RTM_FMAX_ROW &r : hipi_fmax_info)
        rtm_dbg_print("%s %s", r.m_clock_name.c_str(), r.m_fmax.c_str());
    RTM_ASSERT(non_hipi_fmax_info.size() == hipi_fmax_info.size());
    for (size_t i = 0; i < hipi_fmax_info.size(); ++i) {
        RTM_ASSERT(non_hipi_fmax_info[i].m_clock_name == hipi_fmax_info[i].m_clock_name);
        // The rows hold the fmax as text. atof reads the leading number and gives 0 if there is
        // none.
        const double before = std::atof(non_hipi_fmax_info[i].m_fmax.c_str());
        const double after = std::atof(hipi_fmax_info[i].m_fmax.c_str());
        // The setting is a percentage: 2 becomes 0.02, and a clock whose earlier value is above
        // 1000 is allowed five times that, 0.10.
        double tolerance = RTM_CFG::RTM_BASE_FMAX_SANITY_CHECK_PERCENT / 100.0;
        if (before > 1000)
            tolerance *= 5;
        // The relative change, in either direction. 500 against 480 is 0.04 and fails a tolerance
        // of 0.02, while 1200 against 1150 is about 0.042 and passes 0.10. An earlier value of 0
        // counts as no change, which avoids a division by zero.
        const double delta = before != 0 ? std::fabs(before - after) / before : 0.0;
        if (delta > tolerance)
            RTM_INTERNAL_ERROR("Large delta between non-hipi fmax and hipi/pre-retiming fmax: %f vs %f (%f > %f) for "
                               "clock %s",
                               before, after, delta, tolerance, hipi_fmax_info[i].m_clock_name.c_str());
    }
}

// ---------------------------------------------------------------- initial upper bounds

RTM_SLACK_VEC RTM_FLOW_STATE::get_initial_sct_high_slacks(const RTM_SLACK_VEC &wc) const
{
    // Starts from a copy of the worst-case slacks, so that the result has the same entries, and
    // then replaces the values. Without an absolute target the divisor values stand. With one, the
    // enabled entries get the target, and the fmax cap may then lower it for single domains.
    RTM_SLACK_VEC high = wc;
    high.set_values_to_divisors();
    if (m_use_abs_slack_target)
        high.set_enabled_values(m_abs_slack_target);
    // The cap applies to absolute targets, so both switches have to be on before the loop is
    // reached.
    if (!m_use_abs_slack_target || !RTM_CFG::RTM_FLOW_USE_FMAX_CAP)
        return high;
    for (uint32_t i = 0; i < wc.size(); ++i) {
        // A value of 1 or more counts as meeting timing. Such a domain keeps its target, even one
        // above the cap.
        if (wc[i].m_value >= 1) {
            rtm_dbg_print("Not modifying sct %d as it meets timing", static_cast<int>(i));
            continue;
        }
        rtm_dbg_print("Initial high slack for sct %d is: %s", static_cast<int>(i), high[i].to_string().c_str());
        const uint64_t target = high[i].to_fmax_hz();
        // Turns MHz into whole Hz. Adding 0.5 before the floor rounds to the nearest value, so
        // that 900 MHz cannot become 899999999 through a small floating-point error.
        const uint64_t cap = static_cast<uint64_t>(std::floor(RTM_CFG::RTM_FLOW_FMAX_CAP_MHZ * 1e6 + 0.5));
        // A target under the cap is left alone. One equal to the cap goes on but cannot change,
        // since the new target is at least the cap.
        if (target < cap)
            continue;
        const double current = static_cast<double>(wc[i].to_fmax_hz());
        // The present fmax plus the extra effort. With a cap of 900 MHz and an effort of 5
        // percent, 880 MHz gives 924, which is above the cap and is used; 800 MHz gives 840, so
        // the cap is used instead. A clock close to the cap thus still has room to improve.
        const double proposed = (RTM_CFG::RTM_FLOW_EXTRA_FMAX_EFFORT_PERCENTAGE / 100.0 + 1.0) * current / 1e6;
        const uint64_t new_target = proposed > RTM_CFG::RTM_FLOW_FMAX_CAP_MHZ
                                        ? static_cast<uint64_t>(std::floor(proposed * 1e6 + 0.5))
                                        : cap;
        rtm_dbg_print("New proposed target in mhz: %.2f", static_cast<double>(new_target) / 1e6);
        // Targets are lowered here and not raised. With a new target of 924 MHz, 1000 drops to
        // 924, but 910 stays as it is.
        if (new_target < target) {
            high[i].set_from_fmax_hz(new_target);
            rtm_dbg_print("Target exceeded the cap of %.2f MHz, setting the target to %.2f",
                          static_cast<double>(cap) / 1e6, static_cast<double>(high[i].to_fmax_hz()) / 1e6);
        }
    }
    return high;
}

// ---------------------------------------------------------------- don't-touch dump

void RTM_FLOW_STATE::dump_dont_touch_and_amm(const char *file_name, const TDB_NETLIST *, AMM_ATOM_MOD_MANAGER *amm)
{
    // Writes a text file in two parts: the netlist nodes whose anchor slot is marked don't-touch,
    // and then the atoms that the host's rules refuse to modify. An existing file of that name is
    // overwritten. The netlist view, slot manager and don't-touch manager must exist.
    rtm_dbg_print("dumping %s", file_name);
    std::ofstream out(file_name, std::ios::trunc);
    out << "Only dumping TDB nodes that have don't touch and their associated reasons and atom names\n\n";
    const RTM_RNL_NETLIST &view = *m_rnl_netlist;
    const RTM_HIPI_SLOT_MGR &mgr = *m_hipi_slot_mgr;
    for (int id = 0; id < view.get_node_count(); ++id) {
        const RNL_NODE n = view.get_node(id);
        if (n.is_null())
            continue;
        // The anchor stays null unless the node is a keeper site, so other nodes drop out below.
        // The don't-touch is looked up by the anchor's id, while the id printed is the node's own.
        RNL_NODE anchor;
        if (mgr.is_node_keeper_site(n))
            anchor = mgr.get_anchor_of_keeper_site(n);
        if (anchor.is_null())
            continue;
        RTM_DONT_TOUCH dt;
        // A lookup can succeed with an empty set of types, so both are tested before a line is
        // written.
        if (!m_dont_touch_mgr->get_slot_dont_touch_by_id(anchor.get_id(), dt) || !dt.m_types.any())
            continue;
        out << "\nRNL NODE ID: " << id << " DT REASON: " << dt.get_types_string();
        // A node may have no host timing node, or that node no atom; its line then ends after the
        // reasons.
        if (const TDB_NODE *tdb_node = view.get_tdb_node(n))
            if (const CDB_ATOM_NODE *atom = tdb_node->get_atom())
                out << " ATOM: " << atom->get_string_hpath();
    }
    out << "\n\nNow dumping raw AMM don't touch rules on atoms.  Only dump atoms that are don't touch\n\n";
    // Without a manager the first part and the second heading are still written; only the list of
    // atoms is left out.
    if (amm == nullptr)
        return;
    for (CDB_ATOM_NODE *atom : m_atom_netlist->nodes(CDB_TRAVERSE_HIER)) {
        // The manager is switched on just for this query and put back to its former state before
        // the loop can continue, so no path leaves it changed.
        const bool was = amm->set_enabled(true);
        // A fresh list for each atom, so that reasons found for one are not printed under the
        // next.
        std::vector<AMM_ATOM_MOD_MANAGER::RULE> rules;
        AMM_FLAG_SET flags = 0;
        // Asks with the same 41 and "HIPI" arguments as the add-pipelining pass, so both put the
        // question to the manager in the same way.
        const bool may = amm->may_modify(atom, 41, "HIPI", &flags, &rules);
        amm->set_enabled(was);
        if (may)
            continue;
        out << "\nATOM IS AMM DON'T TOUCH: " << atom->get_string_hpath() << "\n";
        for (const AMM_ATOM_MOD_MANAGER::RULE &r : rules)
            out << "\tREASON: " << r.text << "\n";
    }
}

// ---------------------------------------------------------------- hold-fix cost

float RTM_FLOW_STATE::get_hold_fix_cost(const RBF_EDGE &constraint) const
{
    if (!m_hold_fix_cost_est)
        return 1.0f;
    // A negative second edge means that the constraint names no destination. The test has to come
    // before get_edge, which needs a valid edge id.
    if (constraint.get_edge2() < 0) {
        RTM_INTERNAL_WARNING("No destination location for hold constraint: %s", constraint.to_string().c_str());
        return 1.0f;
    }
    const RDG_EDGE &edge = m_dual_graph->get_edge(constraint.get_edge2());
    const RTM_HIPI_SLOT slot = m_hipi_slot_mgr->get_slot_from_slot_id(static_cast<int>(edge.get_hipi_slot_id()));
    if (slot.get_location_id(*m_hipi_slot_mgr) == DEV_ILLEGAL_GLOBAL_ID) {
        RTM_INTERNAL_WARNING("No gid for constraint destination: %s", slot.get_string(*m_hipi_slot_mgr).c_str());
        return 1.0f;
    }
    return 1.0f;
}
