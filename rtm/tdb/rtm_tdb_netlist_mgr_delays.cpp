// The timing-netlist manager's delay records: saved flip-flop delays and their queries, the
// incoming delay of placed slot registers, the keeper records, and the delays and clock delays
// of converted slots.
#include <mutex>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/spin_mutex.h>
#include <tbb/task_arena.h>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_constants.h"
#include "host/support/cfg/cfg.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/support/gen/gen_profiler.h"
#include "host/support/msg/msg_debug.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "host/timing/tdc/tdc_accessories.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "config/rtm_cfg.h"
#include "device/rtm_clock_map.h"
#include "device/rtm_delay_model.h"
#include "device/rtm_early_retime.h"
#include "device/rtm_dygr.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "flow/rtm_flow_state.h"
#include "netlist/rtm_edge_4_delays.h"
#include "netlist/rtm_edge_delays.h"
#include "netlist/rtm_hier_atom_iterator.h"
#include "netlist/rtm_misc.h"
#include "netlist/rtm_netlist.h"
#include "netlist/rtm_tdb_node_tests.h"
#include "restrictions/rtm_partition_crossing.h"
#include "tdb/rtm_mc_micro_delays.h"
#include "tdb/rtm_tdb_hipi_utils.h"
#include "tdb/rtm_tdb_netlist_mgr.h"
#include "timing/rtm_hold_paths.h"

namespace {

bool debug_on() { return MSG_D::debug_messages_enabled() && MSG_D("RTM", 2).is_enabled(); }
// The configuration switch and the message level must both be on. Callers test this first, so that
// node names and edge texts are not built as strings for messages that nobody prints.
bool delays_verbose() { return RTM_CFG::RTM_TDB_NETLIST_MGR_VERBOSE && debug_on(); }

// The result is null when the slot manager has no device object. apply_slot_clock_delays passes it
// on as it is to the clock edge and clock source lookups.
const HIPI::UTIL *delays_util_of(const RTM_HIPI_SLOT_MGR &mgr)
{
    return mgr.get_dygr() ? mgr.get_dygr()->get_hipi_util() : nullptr;
}

// Host order (max rise, min rise, max fall, min fall) of one record corner.
void write_plain(TDB_EDGE *e, const MC_MICRO_DELAYS &d, const RTM_CORNER_MGR &corners)
{
    // The false picks the plain four-value form. Data edges into a register are written with true
    // instead, the form that carries setup and hold. Writing an edge in the form meant for the
    // other kind would put values in the wrong places.
    rtm_set_tdb_edge_corner_delays(corners, e, false, d);
}

} // namespace

// ---------------------------------------------------------------- maps and queries

MC_MICRO_DELAYS &RTM_TDB_NETLIST_MGR::find_or_insert(DELAY_MAP &map, uint32_t edge_id)
{
    // The lookup comes first so that an existing record is never reset to no value. The reference
    // is to the map's own entry, which lets save_edge_delays fill a new record in place.
    auto it = map.find(edge_id);
    if (it != map.end())
        return it->second;
    return map.insert(edge_id, MC_MICRO_DELAYS()).first->second;
}

void RTM_TDB_NETLIST_MGR::save_edge_delays(const TDB_EDGE *edge, bool as_edge_4_delays, bool into_ff_micro_delays,
                                           const TDB_EDGE *source)
{
    RTM_CHECK_TEXT(edge != nullptr, "tdb_edge != nullptr");
    DELAY_MAP &map = into_ff_micro_delays ? m_ff_micro_delays : m_original_ff_delays;
    const uint32_t id = static_cast<uint32_t>(edge->get_id());
    // The first record has to win because conversions later overwrite the live edge.
    // update_bypassed_ff_delays, for example, sets the output edge to 0, and saving again after
    // that would lose the register's real delay.
    if (map.contains(id))
        return;
    MC_MICRO_DELAYS &d = find_or_insert(map, id);
    // The values may come from another edge, but the key stays the id of the edge itself, since
    // the later lookups are made with that edge.
    rtm_get_tdb_edge_corner_delays(source ? source : edge, as_edge_4_delays, d, *m_corner_mgr);
}

// The record saved under the edge's id is used first, because the live edge may have been
// rewritten by a conversion. Without a record the delay model answers by the port type of the
// input term at the edge's source. That fallback needs an edge whose source is a valid input-term
// node, so a null edge fails the check below.
void RTM_TDB_NETLIST_MGR::get_ff_tsu_micro_delays(const TDB_EDGE *e, MC_MICRO_DELAYS &out) const
{
    if (e) {
        auto it = m_ff_micro_delays.find(static_cast<uint32_t>(e->get_id()));
        if (it != m_ff_micro_delays.end()) {
            out = it->second;
            return;
        }
    }
    const TDB_NODE *src = e ? e->get_src_node() : nullptr;
    if (delays_verbose())
        rtm_dbg_print("Didn't find ff micro delays for %s; using FDI", rtm_tdb_node_name(m_tdb_netlist, src).c_str());
    RTM_CHECK_TEXT(src != nullptr && src->is_valid(), "iterm_node != nullptr");
    const CDB_ATOM_ITERM *iterm = src->get_iterm();
    RTM_CHECK_TEXT(iterm != nullptr, "iterm != nullptr");
    out = m_delay_model->get_iterm_th_tsu_delays(iterm->get_port_type());
}

// This works like the setup query but accepts a null edge. The fallback does not look at the edge
// at all: the model is asked for the clock-to-output delay of the D port, whichever input the
// flip-flop really uses.
void RTM_TDB_NETLIST_MGR::get_ff_tco_micro_delays(const TDB_EDGE *e, MC_MICRO_DELAYS &out) const
{
    if (e) {
        auto it = m_ff_micro_delays.find(static_cast<uint32_t>(e->get_id()));
        if (it != m_ff_micro_delays.end()) {
            out = it->second;
            return;
        }
    }
    rtm_dbg_print("Didn't find ff micro delays for %s; using FDI",
                  rtm_tdb_node_name(m_tdb_netlist, e ? e->get_src_node() : nullptr).c_str());
    out = m_delay_model->get_iterm_tco_delays(DB_IPORT_D);
}

int RTM_TDB_NETLIST_MGR::get_node_max_delay(RNL_NODE node, bool is_output, int k) const
{
    const RTM_RNL_NETLIST &view = *m_rnl_netlist;
    TDB_NODE *tdb_node = view.get_tdb_node(node);
    DEV_GLOBAL_ID gid = DEV_ILLEGAL_GLOBAL_ID;
    if (node.is_rtm())
        gid = m_rtm_netlist->get_node_gid(node.rtm());
    else if (tdb_node)
        gid = m_tdb_netlist->get_re_gid_for_node(tdb_node);
    // Input terms and nodes with a routing element are possible register slots, so their delay
    // comes from the delay model's slot record and not from edges. Only max_rise of that record is
    // returned; the edge scan further down weighs rise and fall.
    if ((tdb_node && tdb_node->get_iterm()) || gid != DEV_ILLEGAL_GLOBAL_ID) {
        const RTM_HIPI_SLOT slot = RTM_HIPI_SLOT::make_keeper_slot(node, *m_hipi_slot_mgr);
        const MC_MICRO_DELAYS &rec =
            is_output ? m_delay_model->get_slot_tco_delays(slot) : m_delay_model->get_slot_th_tsu_delays(slot);
        return rec[static_cast<uint64_t>(k)].max_rise;
    }
    RTM_CHECK_TEXT(tdb_node != nullptr, "tdb_node != nullptr");
    RTM_CHECK_TEXT(static_cast<uint64_t>(k) < MC_MICRO_DELAYS::s_num_corners, "index < s_num_corners");
    int32_t r = MC_NO_DELAY;
    // Folds one edge into the running maximum r. A saved flip-flop record goes before the live
    // edge. The live edge is read in the form its side uses: on the input side the maxima are
    // values 2 and 3, on the output side they are the first and third. MC_NO_DELAY never takes
    // part: from no value, an edge with 120 and no value gives 120, and a next edge with 90 and
    // 150 gives 150.
    auto take = [&](const TDB_EDGE *e, bool input) {
        int32_t mr, mf;
        auto it = m_ff_micro_delays.find(static_cast<uint32_t>(e->get_id()));
        if (it != m_ff_micro_delays.end()) {
            mr = it->second[static_cast<uint64_t>(k)].max_rise;
            mf = it->second[static_cast<uint64_t>(k)].max_fall;
        } else if (input) {
            RTM_EDGE_4_DELAYS d;
            d.load_from_tdb_edge(e, m_corner_mgr->get_corner(k));
            mr = d[2];
            mf = d[3];
        } else {
            int32_t a, b, c, dd;
            e->get_4_delays(a, b, c, dd, m_corner_mgr->get_corner(k));
            mr = a;
            mf = c;
        }
        for (int32_t v : {mr, mf})
            if (v != MC_NO_DELAY && (r == MC_NO_DELAY || v > r))
                r = v;
    };
    if (is_output) {
        // Edges without a node at the far end are passed over, here and on the input side.
        for (auto it = tdb_node->begin_fanout(); it != tdb_node->end_fanout(); ++it)
            if ((*it)->get_dst_node())
                take(*it, false);
    } else {
        for (auto it = tdb_node->begin_fanin(tdb_node->own_fanin_type()); it != tdb_node->end_fanin(); ++it)
            if ((*it)->get_src_node())
                take(*it, true);
    }
    return r == MC_NO_DELAY ? 0 : r;
}

// Tries three sources in order: the delay saved while the flip-flop was bypassed, then the live
// edge if the netlist is valid and the edge does not enter a keeper, and last a value composed of
// the clock-to-output p and the edge's setup and hold. With netlist_valid false the live edge is
// never read, so a saved record must exist or a check fails. A null edge has no source and also
// ends in a failed check.
void RTM_TDB_NETLIST_MGR::get_bypassed_edge_delays(const TDB_EDGE *e, const MC_MICRO_DELAYS &p, bool netlist_valid,
                                                   MC_MICRO_DELAYS &out) const
{
    if (e) {
        auto it = m_original_ff_delays.find(static_cast<uint32_t>(e->get_id()));
        if (it != m_original_ff_delays.end()) {
            out = it->second;
            return;
        }
    }
    // An edge that does not end in a keeper already carries the delay of the bypassed path, so it
    // can be taken as it is. An edge into a keeper holds setup and hold and has to be combined
    // first.
    if (netlist_valid && e && !(e->get_dst_node() && e->get_dst_node()->is_keeper())) {
        rtm_get_tdb_edge_corner_delays(e, false, out, *m_corner_mgr);
        return;
    }
    MC_MICRO_DELAYS s = mc_uniform(0);
    auto it = e ? m_ff_micro_delays.find(static_cast<uint32_t>(e->get_id())) : m_ff_micro_delays.end();
    if (it != m_ff_micro_delays.end()) {
        s = it->second;
    } else {
        RTM_CHECK_TEXT(netlist_valid, "netlist_valid");
        RTM_CHECK_TEXT(e && e->get_dst_node() && e->get_dst_node()->is_keeper(),
                       "synch_edge->get_dst_node()->is_keeper()");
        // True is needed here because the edge ends in a register, so its four values are read as
        // setup and hold.
        rtm_get_tdb_edge_corner_delays(e, true, s, *m_corner_mgr);
    }
    // The path through a bypassed flip-flop replaces the two register arcs, so both go into the
    // result. The model's correction for the data-to-output path is added on top while
    // m_use_ff_bypass_delta is set.
    out = mc_combine_bypass_delays(p, s);
    if (m_use_ff_bypass_delta)
        out = mc_sum(out, m_delay_model->get_tdq_delta_delays());
}

// ---------------------------------------------------------------- incoming slot delays

namespace {

// The host and engine netlists seen alike by the incoming-delay adjustment.
struct HOST_SIDE
{
    RTM_TDB_NETLIST_MGR &mgr;
    TDB_NETLIST *tdb;
    using NODE = TDB_NODE;
    using EDGE = TDB_EDGE;
    NODE *q_node(TDB_NODE *host_q) const { return host_q; }
    std::vector<EDGE *> fanins(NODE *n, uint32_t kind) const
    {
        // The edges are copied into a vector so that the adjustment can test for none, count them
        // and walk them more than once without caring how either netlist iterates.
        std::vector<EDGE *> out;
        for (auto it = n->begin_fanin(kind); it != n->end_fanin(); ++it)
            out.push_back(*it);
        return out;
    }
    std::vector<EDGE *> fanouts(NODE *n) const
    {
        std::vector<EDGE *> out;
        for (auto it = n->begin_fanout(); it != n->end_fanout(); ++it)
            out.push_back(*it);
        return out;
    }
    NODE *src(EDGE *e) const { return e->get_src_node(); }
    NODE *dst(EDGE *e) const { return e->get_dst_node(); }
    bool is_reg_or_latch(NODE *n) const { return n->is_reg_or_latch(); }
    bool is_reg(NODE *n) const { return n->is_reg(); }
    DEV_GLOBAL_ID gid(NODE *n) const { return tdb->get_re_gid_for_node(n); }
    std::string name(NODE *n) const { return rtm_tdb_node_name(tdb, n); }
    std::string text(EDGE *e) const { return tdb_edge_to_string(e, tdb); }
    MC_MICRO_DELAYS read(EDGE *e) const
    {
        // read and write both use the plain form (false), so a value that is read, changed and
        // written back lands in the same field.
        MC_MICRO_DELAYS d;
        rtm_get_tdb_edge_corner_delays(e, false, d, *mgr.corner_mgr());
        return d;
    }
    void write(EDGE *e, const MC_MICRO_DELAYS &d) const { rtm_set_tdb_edge_corner_delays(*mgr.corner_mgr(), e, false, d); }
};

// Offers the same member names as HOST_SIDE, which is all that adjust_incoming_hipi_delays relies
// on; a member that the template starts to use must be added to both. The walk starts from host
// nodes on either side, and q_node translates the start into the engine's node.
struct ENGINE_SIDE
{
    RTM_TDB_NETLIST_MGR &mgr;
    RTM_NETLIST *nl;
    using NODE = RTM_NODE;
    using EDGE = RTM_EDGE;
    NODE *q_node(TDB_NODE *host_q) const
    {
        // The engine netlist must hold a node for every host output node that the walk reaches; a
        // missing one is an internal fault and not a register to skip.
        NODE *n = nl->get_rtm_node_of_tdb_node(host_q->get_id());
        RTM_CHECK_TEXT(n != nullptr, "q_node != nullptr");
        return n;
    }
    std::vector<EDGE *> fanins(NODE *n, uint32_t kind) const
    {
        std::vector<EDGE *> out;
        for (auto it = nl->begin_fanin(n, kind); it != RTM_NETLIST::end_edges(); ++it)
            out.push_back(*it);
        return out;
    }
    std::vector<EDGE *> fanouts(NODE *n) const
    {
        std::vector<EDGE *> out;
        for (auto it = nl->begin_fanout(n); it != RTM_NETLIST::end_edges(); ++it)
            out.push_back(*it);
        return out;
    }
    NODE *src(EDGE *e) const { return nl->get_src_node(e); }
    NODE *dst(EDGE *e) const { return nl->get_dst_node(e); }
    bool is_reg_or_latch(NODE *n) const { return n->is_reg_or_latch(); }
    bool is_reg(NODE *n) const { return n->is_reg(); }
    DEV_GLOBAL_ID gid(NODE *n) const { return nl->get_node_gid(n); }
    std::string name(NODE *n) const { return nl->get_node_name(n); }
    std::string text(EDGE *e) const { return rtm_edge_to_string(e, *nl); }
    MC_MICRO_DELAYS read(EDGE *e) const { return *nl->get_edge_delays_all_corners(e); }
    void write(EDGE *e, const MC_MICRO_DELAYS &d) const
    {
        // When the engine edge has a host edge, the setter returns it and the same delays are
        // written there too. A pass over the engine side therefore also changes the host netlist.
        if (TDB_EDGE *host = rtm_set_rtm_edge_corner_delays(*nl, *mgr.corner_mgr(), RNL_EDGE::of(e), false, d))
            rtm_set_tdb_edge_corner_delays(*mgr.corner_mgr(), host, false, d);
    }
};

} // namespace

// For every placed slot register the walk follows the chain keeper, output node, routing element,
// and then the edges leaving that element. It takes the element's delay class entry as delta,
// limits it by those edges, takes it off each of them and adds it to the edge from keeper to
// output node. A register whose chain does not have this exact shape is skipped, mostly with a
// warning, and keeps its delays.
template <class SIDE> void RTM_TDB_NETLIST_MGR::adjust_incoming_hipi_delays(SIDE &side)
{
    // Early retiming has no placed slot registers to adjust, and the least form of the manager may
    // have no atom netlist to walk.
    if (m_is_in_early_rtm || !m_atom_netlist)
        return;
    if (delays_verbose())
        rtm_dbg_print("Adjusting incoming hipi delays");
    const RTM_PARTITION_CROSSING_REGISTERS *pcr =
        m_flow_state ? m_flow_state->m_partition_crossing_registers.get() : nullptr;
    for (CDB_ATOM_NODE *atom : rtm_collect_hier_atoms(*m_atom_netlist)) {
        // Only modifiable atoms marked as placed slot registers go on. Marked latches and
        // registers that cross a partition keep their delays. Without a flow state there is no
        // crossing list, and that test is simply left out.
        if (!CUT_ATOM_UTIL::is_hipi_marked_reg_with_place_check(atom) || !atom->is_modifiable() ||
            CUT_ATOM_UTIL::is_latch_marked_reg(atom) || (pcr && pcr->is_partition_crossing_register(atom)))
            continue;
        const CDB_ATOM_OTERM *reg_out = atom->get_output_term_by_type(DB_OPORT_REG_OUT);
        TDB_NODE *host_q = reg_out ? m_tdb_netlist->get_tdb_node_from_oterm(reg_out) : nullptr;
        if (!host_q)
            continue;
        typename SIDE::NODE *q = side.q_node(host_q);
        if (side.fanouts(q).empty())
            continue;
        // When the output node is itself a register or latch, its synchronous data edges are left
        // out, so that the count below sees just the edge coming from the keeper.
        const auto qfanins =
            side.fanins(q, side.is_reg_or_latch(q) ? TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB : TDB_EDGE_FANIN_TYPE_ALL);
        if (qfanins.empty()) {
            RTM_INTERNAL_WARNING("No fanin for |q node %s", side.name(q).c_str());
            continue;
        }
        if (qfanins.size() > 1) {
            RTM_INTERNAL_WARNING("fanin not 1 (%lu) for |q node %s", static_cast<unsigned long>(qfanins.size()),
                                 side.name(q).c_str());
            continue;
        }
        typename SIDE::EDGE *qe = qfanins.front();
        typename SIDE::NODE *keeper = side.src(qe);
        RTM_CHECK_TEXT(keeper != nullptr, "keeper != nullptr");
        if (!side.is_reg(keeper)) {
            RTM_INTERNAL_WARNING("HIPI is not reg: %s", side.name(keeper).c_str());
            continue;
        }
        // A keeper without a data input has nothing to time on its incoming side. This gets a
        // debug line and not a warning.
        if (side.fanins(keeper, TDB_EDGE_FANIN_TYPE_SYNCH).empty()) {
            rtm_dbg_print("no input for HIPI %s", side.name(keeper).c_str());
            continue;
        }
        // The delta goes onto the edge in front of the output node, which every branch behind it
        // shares. With a second fanout that other branch would be shifted as well, although its
        // own wires were never reduced.
        const auto qfanouts = side.fanouts(q);
        if (qfanouts.size() != 1) {
            RTM_INTERNAL_WARNING("fanout not 1 (%lu) for |q node %s", static_cast<unsigned long>(qfanouts.size()),
                                 side.name(q).c_str());
            continue;
        }
        typename SIDE::NODE *re = side.dst(qfanouts.front());
        RTM_CHECK_TEXT(re != nullptr, "re_node != nullptr");
        const DEV_GLOBAL_ID gid = side.gid(re);
        if (gid == DEV_ILLEGAL_GLOBAL_ID) {
            RTM_INTERNAL_WARNING("No gid for what should be re-node %s [%s]", side.name(re).c_str(),
                                 atom->get_string_hpath().c_str());
            continue;
        }
        const auto refanouts = side.fanouts(re);
        if (refanouts.empty())
            continue;
        // This has to be a copy, since the loop below changes it to suit this register's edges;
        // the model's entry serves other registers too.
        MC_MICRO_DELAYS delta = m_delay_model->get_delay_class_entry(gid);
        for (typename SIDE::EDGE *e : refanouts) {
            const MC_MICRO_DELAYS d = side.read(e);
            for (int k = 0; k < m_corner_mgr->get_num_corners(); ++k) {
                const std::string corner = m_corner_mgr->get_model(k).get_debug_string();
                const int32_t m = d[k].min_rise;
                if (m != MC_MAX_DELAY && m != MC_NO_DELAY) {
                    if (m < 0) {
                        RTM_INTERNAL_WARNING("negative delay (%d) for min_rise edge %s (corner %s)", m,
                                             side.text(e).c_str(), corner.c_str());
                        continue;
                    }
                    // A negative delta is limited to the smallest minimum delay among the outgoing
                    // edges. With delta -50, an edge of 30 gives 30 < 50 and delta becomes -30; a
                    // next edge of 20 makes it -20, and one of 40 leaves it there. The limit is
                    // kept per corner, separately for rise and fall, and the maximum fields are
                    // not touched.
                    if (m < -delta[k].min_rise) {
                        if (delays_verbose())
                            rtm_dbg_print("min_rise %d < -(%d) (delta), for %s (corner %s)", m, delta[k].min_rise,
                                          side.text(e).c_str(), corner.c_str());
                        delta[k].min_rise = -m;
                    }
                } else {
                    continue;
                }
                const int32_t n = d[k].min_fall;
                if (n < 0) {
                    RTM_INTERNAL_WARNING("negative delay (%d) for min_fall edge %s (corner %s)", n,
                                         side.text(e).c_str(), corner.c_str());
                    continue;
                }
                if (n < -delta[k].min_fall) {
                    if (delays_verbose())
                        rtm_dbg_print("min_fall %d < -(%d) (delta), for %s (corner %s)", n, delta[k].min_fall,
                                      side.text(e).c_str(), corner.c_str());
                    delta[k].min_fall = -n;
                }
            }
        }
        // The edges are changed only after all of them have been looked at, because they must
        // share one delta: the single edge in front of them can take up only one value.
        for (typename SIDE::EDGE *e : refanouts)
            side.write(e, mc_difference(side.read(e), delta));
        side.write(qe, mc_sum(side.read(qe), delta));
        // The key is the host node's id in the engine pass as well, so a reader needs no engine
        // ids. A second pass over the same register replaces the entry.
        m_incoming_hipi_deltas[static_cast<uint32_t>(host_q->get_id())] = delta;
    }
}

void RTM_TDB_NETLIST_MGR::adjust_incoming_hipi_delays_tdb()
{
    GEN_PROFILER profile("RTM", "adjust_incoming_hipi_delays");
    HOST_SIDE side{*this, m_tdb_netlist};
    adjust_incoming_hipi_delays(side);
}

void RTM_TDB_NETLIST_MGR::adjust_incoming_hipi_delays_rtm()
{
    GEN_PROFILER profile("RTM", "adjust_incoming_hipi_delays");
    // The engine netlist is optional; without it there is nothing to adjust on this side.
    if (!m_rtm_netlist)
        return;
    ENGINE_SIDE side{*this, m_rtm_netlist};
    adjust_incoming_hipi_delays(side);
}

// ---------------------------------------------------------------- keeper records and saved flip-flop delays

void RTM_TDB_NETLIST_MGR::save_all_keeper_node_info()
{
    GEN_PROFILER profile("RTM", "save_all_keeper_node_info");
    if (m_is_in_early_rtm)
        return;
    // Tested once before the threads start, since each record lists the clocks that reach its
    // keeper through this utility.
    RTM_CHECK_TEXT(tdc_get_clock_util() != nullptr, "clock_util");
    static const bool s_parallel = cfg_is_on("rtm_parallel_save_all_keeper_node_info", true);
    const int count = m_tdb_netlist->get_node_count();
    // Records are made in parallel and entered in id order, so that the map's content and order
    // do not depend on the threads.
    std::vector<std::unique_ptr<std::pair<uint32_t, RTM_KEEPER_NODE_INFO>>> records(static_cast<size_t>(count));
    // Each call writes only the element of its own id, so the workers share the vector without a
    // lock. Nodes without a record leave their element null.
    auto make = [&](int id) {
        if (auto rec = keeper_record(id, *m_rnl_netlist))
            records[static_cast<size_t>(id)] = std::make_unique<std::pair<uint32_t, RTM_KEEPER_NODE_INFO>>(*rec);
    };
    if (s_parallel && count > 0) {
        tbb::task_group_context context;
        // Isolation keeps a thread that waits for this loop from picking up unrelated tasks of the
        // same arena in the meantime.
        tbb::this_task_arena::isolate([&] {
            tbb::parallel_for(
                tbb::blocked_range<int>(0, count, 1),
                [&](const tbb::blocked_range<int> &r) {
                    for (int id = r.begin(); id != r.end(); ++id)
                        make(id);
                },
                tbb::auto_partitioner(), context);
        });
    } else {
        for (int id = 0; id < count; ++id)
            make(id);
    }
    for (auto &rec : records)
        if (rec)
            m_keeper_node_info.insert(rec->first, rec->second);
}

// Ids of dead nodes, nodes outside timing and nodes that are no keeper site give no record. For
// the rest, the slot made from the node supplies the key, and the keeper supplies the contents.
// The method changes nothing in the manager, which is what lets save_all_keeper_node_info call it
// from several threads.
std::optional<std::pair<uint32_t, RTM_KEEPER_NODE_INFO>>
RTM_TDB_NETLIST_MGR::keeper_record(TDB_NODE_ID_TYPE id, const RTM_RNL_NETLIST &view) const
{
    TDB_NODE *node = m_tdb_netlist->get_live_node(id);
    if (!node || !rtm_is_timing_node(node))
        return std::nullopt;
    RNL_NODE rnl = view.get_rnl_node_of_tdb_node(node);
    RTM_CHECK_TEXT(!rnl.is_null(), "rnl_node");
    if (m_hipi_slot_mgr->get_node_type(rnl) == 0)
        return std::nullopt;
    const RTM_HIPI_SLOT slot = RTM_HIPI_SLOT::make_keeper_slot(rnl, *m_hipi_slot_mgr);
    const TDB_NODE *keeper = node;
    // The nodes of clock-enable and Q-feedback loops are virtual keepers without a clocking of
    // their own. Their record is filled from the real flip-flop of the same atom but stays under
    // the virtual slot's id, so a lookup by slot finds it.
    if (slot.is_ce_loop_or_qfbk_ff()) {
        keeper = rtm_get_ff_keeper_tdb_node(slot.get_atom_node(*m_hipi_slot_mgr), m_tdb_netlist);
        if (!keeper) {
            RTM_INTERNAL_WARNING("no FF keeper for virtual keeper %s", rtm_tdb_node_name(m_tdb_netlist, node).c_str());
            return std::nullopt;
        }
    }
    return std::make_pair(static_cast<uint32_t>(slot.get_id()), RTM_KEEPER_NODE_INFO(keeper, *m_hipi_slot_mgr));
}

void RTM_TDB_NETLIST_MGR::save_keeper_node_info(TDB_NODE_ID_TYPE id)
{
    // The single-node form looks the node up in the slot manager's netlist view, while the full
    // pass uses the manager's own. A node without a keeper record is silently ignored.
    if (auto rec = keeper_record(id, *m_hipi_slot_mgr->get_rnl_netlist()))
        m_keeper_node_info.insert(rec->first, rec->second);
}

const RTM_KEEPER_NODE_INFO &RTM_TDB_NETLIST_MGR::get_original_node_info(int slot_id) const
{
    auto it = m_keeper_node_info.find(static_cast<uint32_t>(slot_id));
    // Callers that cannot be sure of a record should ask has_original_node_info first, as there is
    // no empty record to fall back on.
    if (it == m_keeper_node_info.end())
        RTM_INTERNAL_ERROR("Could not find original node info for %s",
                           m_hipi_slot_mgr->get_slot_from_slot_id(slot_id).get_string(*m_hipi_slot_mgr).c_str());
    return it->second;
}

// Visits every live node of a flip-flop atom. Register nodes hand their delays to
// save_ff_reg_delays. Output nodes matter only when the flip-flop is bypassed, because then the
// data path runs through them and its delays exist nowhere else. This must run before conversions
// rewrite the edges.
void RTM_TDB_NETLIST_MGR::save_all_original_ff_delays()
{
    GEN_PROFILER profile("RTM", "save_all_original_ff_delays");
    for (int id = 0; id < m_tdb_netlist->get_node_count(); ++id) {
        TDB_NODE *node = m_tdb_netlist->get_live_node(id);
        if (!node)
            continue;
        const CDB_ATOM_NODE *atom = tdb_get_atom_from_node(node, m_tdb_netlist);
        if (!atom || !atom->is_ff())
            continue;
        if (node->is_reg()) {
            save_ff_reg_delays(node);
        } else if (const CDB_ATOM_OTERM *oterm = node->get_oterm()) {
            // A flip-flop atom is expected to have no output term node other than its registered
            // output.
            RTM_CHECK_TEXT(oterm == atom->get_output_term_by_type(DB_OPORT_REG_OUT),
                           "oterm == atom->get_output_term_by_type(::DB_OPORT_REG_OUT)");
            if (CUT_HIPI_UTIL::is_ff_bypassed(atom))
                save_bypassed_ff_output_delays(node);
        }
    }
}

// Saves the data edges of a flip-flop that is already bypassed into m_original_ff_delays, where
// get_bypassed_edge_delays looks first. When the slot is later bypassed again, the edge gets back
// exactly the delay it had.
void RTM_TDB_NETLIST_MGR::save_bypassed_ff_output_delays(const TDB_NODE *q)
{
    RTM_CHECK_TEXT(q != nullptr, "tdb_node != nullptr");
    RTM_CHECK_TEXT(q->get_oterm() != nullptr, "tdb_node->get_oterm() != nullptr");
    const TDB_NODE *n = q;
    // A bypass node may stand between the inputs and the output node; the data edges then enter
    // that node, so the search steps back once. With D -> bypass -> output the edge D -> bypass is
    // saved. With D -> output the driver is an input term, the step is not taken and D -> output
    // itself is saved.
    if (q->fanin_edges_size() == 1) {
        const TDB_NODE *s = (*q->begin_fanin())->get_src_node();
        if (s && !s->get_iterm())
            n = s;
    }
    const uint32_t kind = n->is_reg_or_latch() ? TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB : TDB_EDGE_FANIN_TYPE_ALL;
    for (auto it = n->begin_fanin(kind); it != n->end_fanin(); ++it) {
        const TDB_EDGE *e = *it;
        RTM_CHECK_TEXT(e != nullptr, "tdb_edge != nullptr");
        const TDB_NODE *src = e->get_src_node();
        RTM_CHECK_TEXT(src != nullptr, "src_node != nullptr");
        // An edge from a register is a clock-to-output arc and not part of the bypassed data path,
        // so it is left out.
        if (!src->is_reg())
            save_edge_delays(e, false, false);
    }
}

// ---------------------------------------------------------------- post-conversion delays

int32_t RTM_TDB_NETLIST_MGR::get_converted_hold_delay(const HIPI_CONVERT_ENTRY &entry) const
{
    // MC_NO_DELAY tells update_enabled_re_delays to keep the hold of the delay model. Any other
    // result replaces it.
    if (!RTM_CFG::RTM_HOLD_MODIFY_TH)
        return MC_NO_DELAY;
    int32_t r = MC_NO_DELAY;
    const RTM_HIPI_SLOT slot = m_hipi_slot_mgr->get_slot_from_slot_id(entry.get_slot_id());
    // Only a routing-element slot has an element to look up. Other slots, or a run without the
    // device object, get the invalid kind, so the LAB test below fails for them.
    const DEV_ELEMENT_ENUM kind = m_hipi_slot_mgr->get_dygr() && slot.get_type() == RTM_NODE_TYPE_RE
                                      ? m_hipi_slot_mgr->get_dygr()->get_element_enum(slot.get_gid())
                                      : static_cast<DEV_ELEMENT_ENUM>(DEV_ELEMENT_INVALID);
    const bool iterm_or_leim = slot.get_type() == RTM_NODE_TYPE_ITERM || kind == DEV_ELEMENT_LAB_RE;
    if (!RTM_CFG::RTM_HOLD_LEIM_IS_TBFF && iterm_or_leim)
        r = -100;
    const CDB_ATOM_ITERM *iterm = slot.get_type() == RTM_NODE_TYPE_ITERM ? slot.get_iterm(*m_hipi_slot_mgr) : nullptr;
    if (!RTM_CFG::RTM_HOLD_CARRY_IS_TBFF && !RTM_CFG::RTM_CARRY_IS_IN_RE && iterm && rtm_is_lcell_carry_iterm(iterm))
        r = -100;
    // Slots that the dynamic hold analysis lists get the same override, whatever their type.
    if (m_flow_state && m_flow_state->dynamic_hold_available() &&
        m_flow_state->dynamic_hold()->m_run_map.contains(static_cast<uint32_t>(entry.get_slot_id())))
        r = -100;
    const bool free_ff = m_is_in_early_rtm ? RTM_CFG::RTM_USE_FREE_FF_AFTER_LUT_IN_EARLY_RETIMER
                                           : RTM_CFG::RTM_USE_FREE_FF_AFTER_LUT_IN_POST_FIT_RETIMER;
    // This test comes last on purpose of order: it overrides the ones above. A free flip-flop slot
    // that is also in the dynamic hold map is first given -100 and then returns 0.
    if (free_ff && slot.get_type() == RTM_NODE_TYPE_FREE_FF)
        r = 0;
    return r;
}

// Called once the slot's node is a register again. Its data edges get back their setup and hold
// and its single output edge the clock-to-output, both from m_ff_micro_delays, and then the clock
// side is set. A flip-flop that the design had bypassed may have no saved records, so the delay
// model may stand in for it. For other flip-flops a missing record gives a warning.
void RTM_TDB_NETLIST_MGR::update_restored_ff_delays(const HIPI_CONVERT_ENTRY &entry)
{
    TDB_NODE *reg = entry.get_new_tdb_node();
    RTM_CHECK_TEXT(reg != nullptr && reg->is_reg(), "reg_tdb_node->is_reg()");
    const CDB_ATOM_NODE *atom = tdb_get_atom_from_node(reg, m_tdb_netlist);
    RTM_CHECK_TEXT(atom != nullptr, "atom != nullptr");
    const bool bypassed = CUT_HIPI_UTIL::is_ff_bypassed(atom);
    for (auto it = reg->begin_fanin(TDB_EDGE_FANIN_TYPE_SYNCH); it != reg->end_fanin(); ++it) {
        TDB_EDGE *e = *it;
        MC_MICRO_DELAYS d = mc_uniform(0);
        auto saved = m_ff_micro_delays.find(static_cast<uint32_t>(e->get_id()));
        if (saved != m_ff_micro_delays.end())
            d = saved->second;
        else if (bypassed)
            get_ff_tsu_micro_delays(e, d);
        else
            RTM_INTERNAL_WARNING("Could not find tsu microdelays for edge %d: %s -> %s", e->get_id(),
                                 rtm_tdb_node_name(m_tdb_netlist, e->get_src_node()).c_str(),
                                 rtm_tdb_node_name(m_tdb_netlist, e->get_dst_node()).c_str());
        // After the warning the uniform 0 is still written, so the edge never keeps the value it
        // had as a bypass.
        rtm_set_tdb_edge_corner_delays(*m_corner_mgr, e, true, d);
    }
    RTM_CHECK_TEXT(reg->fanout_edges_size() == 1, "reg_tdb_node->fanout_edges_size() == 1");
    TDB_EDGE *t = *reg->begin_fanout();
    MC_MICRO_DELAYS d = mc_uniform(0);
    auto saved = m_ff_micro_delays.find(static_cast<uint32_t>(t->get_id()));
    if (saved != m_ff_micro_delays.end())
        d = saved->second;
    else if (bypassed)
        get_ff_tco_micro_delays(t, d);
    else
        RTM_INTERNAL_WARNING("Could not find tco microdelays for edge %d: %s -> %s", t->get_id(),
                             rtm_tdb_node_name(m_tdb_netlist, t->get_src_node()).c_str(),
                             rtm_tdb_node_name(m_tdb_netlist, t->get_dst_node()).c_str());
    write_plain(t, d, *m_corner_mgr);
    apply_slot_clock_delays(entry);
}

// The reverse of update_restored_ff_delays: the node is now combinational, so the whole delay
// through the flip-flop goes onto its data edges and the output edge becomes 0. Leaving the
// clock-to-output on the output edge would count it twice. The saved records are not changed, so
// the slot can be restored later.
void RTM_TDB_NETLIST_MGR::update_bypassed_ff_delays(const HIPI_CONVERT_ENTRY &entry)
{
    TDB_NODE *comb = entry.get_new_tdb_node();
    RTM_CHECK_TEXT(comb != nullptr, "comb_tdb_node != nullptr");
    const CDB_ATOM_NODE *atom = tdb_get_atom_from_node(comb, m_tdb_netlist);
    RTM_CHECK_TEXT(atom != nullptr, "atom != nullptr");
    const bool bypassed = CUT_HIPI_UTIL::is_ff_bypassed(atom);
    const RTM_HIPI_SLOT slot = m_hipi_slot_mgr->get_slot_from_slot_id(entry.get_slot_id());
    const bool placeholder = slot.is_hipi_placeholder();
    const bool loop = slot.is_ce_loop_or_qfbk_ff();
    const bool ce = slot.is_ff_ce_loop();
    RTM_CHECK_TEXT(!comb->is_reg(), "!comb_tdb_node->is_reg()");
    RTM_CHECK_TEXT(comb->fanout_edges_size() == 1, "comb_tdb_node->fanout_edges_size() == 1");
    TDB_EDGE *t = *comb->begin_fanout();
    MC_MICRO_DELAYS tco = mc_uniform(0);
    auto saved = m_ff_micro_delays.find(static_cast<uint32_t>(t->get_id()));
    if (saved != m_ff_micro_delays.end())
        tco = saved->second;
    else if (!bypassed)
        RTM_INTERNAL_WARNING("Could not find tco microdelays for edge %s", tdb_edge_to_string(t, m_tdb_netlist).c_str());
    for (auto it = comb->begin_fanin(); it != comb->end_fanin(); ++it) {
        TDB_EDGE *e = *it;
        // Placeholders add no delay at all. Loop nodes stand for a feedback path and not for a
        // data path, so they get a fixed value: the configured bypass delay for a clock-enable
        // loop and 0 for Q-feedback.
        if (placeholder) {
            rtm_set_tdb_edge_delay_all_corners(e, 0, *m_corner_mgr);
        } else if (loop) {
            rtm_set_tdb_edge_delay_all_corners(e, ce ? RTM_CFG::RTM_CE_LOOP_BYPASS_DELAY : 0, *m_corner_mgr);
        } else {
            MC_MICRO_DELAYS d;
            // False is passed because the node has already been converted, so the live edge no
            // longer tells the register's setup and hold.
            get_bypassed_edge_delays(e, tco, false, d);
            write_plain(e, d, *m_corner_mgr);
        }
    }
    rtm_set_tdb_edge_delay_all_corners(t, 0, *m_corner_mgr);
}

// Sets up a slot that has just become a register: setup and hold on its one data edge,
// clock-to-output on its one output edge, both from the delay model's record of the slot, and then
// the clock side.
void RTM_TDB_NETLIST_MGR::update_enabled_re_delays(const HIPI_CONVERT_ENTRY &entry)
{
    TDB_NODE *reg = entry.get_new_tdb_node();
    RTM_CHECK_TEXT(reg != nullptr && reg->is_reg(), "reg_tdb_node->is_reg()");
    const RTM_HIPI_SLOT slot = m_hipi_slot_mgr->get_slot_from_slot_id(entry.get_slot_id());
    // A routing-element slot that was already placed as a register keeps the data and output
    // delays it has; only its clock may change.
    if (!(slot.get_type() == RTM_NODE_TYPE_RE && slot.is_hipi_pre_placed())) {
        RTM_CHECK_TEXT(reg->deprecated_synch_edges_size() == 1, "reg_tdb_node->deprecated_synch_edges_size() == 1");
        TDB_EDGE *e = *reg->begin_synch_edges();
        const MC_MICRO_DELAYS &tsu = m_delay_model->get_slot_th_tsu_delays(slot);
        int32_t h = get_converted_hold_delay(entry);
        // The minimum fields of the record are the hold side and the maximum fields the setup
        // side, so the override touches only the minimum. A hold of -100 is written to min_rise
        // and min_fall of every corner. With no value but suppression on, 0 is written. With
        // neither, the record is used unchanged.
        if (RTM_CFG::RTM_SUPPRESS_HOLD_IN_A2T || h != MC_NO_DELAY) {
            // A copy, because tsu refers to a record that belongs to the delay model.
            MC_MICRO_DELAYS d = tsu;
            if (h == MC_NO_DELAY) {
                RTM_CHECK_TEXT(RTM_CFG::RTM_SUPPRESS_HOLD_IN_A2T, "RTM_CFG::RTM_SUPPRESS_HOLD_IN_A2T");
                h = 0;
            }
            for (int k = 0; k < d.size(); ++k) {
                d[k].min_rise = h;
                d[k].min_fall = h;
            }
            rtm_set_tdb_edge_corner_delays(*m_corner_mgr, e, true, d);
        } else {
            rtm_set_tdb_edge_corner_delays(*m_corner_mgr, e, true, tsu);
        }
        RTM_CHECK_TEXT(reg->fanout_edges_size() == 1, "reg_tdb_node->fanout_edges_size() == 1");
        write_plain(*reg->begin_fanout(), m_delay_model->get_slot_tco_delays(slot), *m_corner_mgr);
    }
    // A normal run needs a clock hop to know the delays, so an entry without one leaves the clock
    // alone. Early retiming after placement takes the delays from its own data and needs no hop.
    if (entry.get_clk_re_hop_id() != TDB_ILLEGAL_ID || (m_is_in_early_rtm && RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT))
        apply_slot_clock_delays(entry);
}

// Tells whether the edge carries exactly the hop's delays at every corner. The sums are turned
// into integers by the same function that apply_slot_clock_delays uses for writing, so an exact
// comparison does not trip over rounding.
bool RTM_TDB_NETLIST_MGR::re_hop_delays_match_edge(const TDB_EDGE *edge, TDB_RE_HOP_ID hop) const
{
    const TDB_RE_HOP_MANAGER &hops = m_tdb_netlist->get_re_hop_manager();
    for (int k = 0; k < m_corner_mgr->get_num_corners(); ++k) {
        const TDB_CORNER *corner = m_corner_mgr->get_corner(k);
        const std::array<float, 4> s = m_tdb_netlist->get_re_hop_delays(corner).get_partial_sum(hops, hop);
        int32_t d[4];
        edge->get_4_delays(d[0], d[1], d[2], d[3], corner);
        // The two sides order their values differently: the edge has max rise, min rise, max fall,
        // min fall, and the hop sum has both maxima before both minima. Sums of 9, 8, 5, 4 match
        // an edge of 9, 5, 8, 4, hence the exchange of indices 1 and 2.
        if (d[0] != rtm_re_hop_delay_to_ps(s[0]) || d[1] != rtm_re_hop_delay_to_ps(s[2]) ||
            d[2] != rtm_re_hop_delay_to_ps(s[1]) || d[3] != rtm_re_hop_delay_to_ps(s[3]))
            return false;
    }
    return true;
}

// The hop's delays go onto the wire edge into the clock node, so what the clock map knows beyond
// them is put on the edge from the clock node to the register. With 520 for the slot and 500 for
// the leaf, the keeper's clock edge gets 20.
void RTM_TDB_NETLIST_MGR::apply_clock_map_delta(TDB_NODE *reg, TDB_EDGE *k, TDB_RE_HOP_ID hop)
{
    RNL_NODE rnl = m_rnl_netlist->get_rnl_node_of_tdb_node(reg);
    RTM_CHECK_TEXT(!rnl.is_null(), "reg_rnl_node");
    const RTM_HIPI_SLOT slot = RTM_HIPI_SLOT::make_keeper_slot(rnl, *m_hipi_slot_mgr);
    MC_MICRO_DELAYS slot_delays, leaf_delays;
    bool slot_found = false, leaf_found = false;
    if (m_clock_map) {
        m_clock_map->get_slot_clock_micro_delays(slot, slot_delays, slot_found);
        m_clock_map->get_clock_leaf_micro_delays(hop, m_tdb_netlist->get_re_hop_manager(), leaf_delays, leaf_found);
    }
    const bool extra = RTM_CFG::RTM_TDB_NETLIST_MGR_EXTRA_VERBOSE && debug_on();
    if (extra) {
        rtm_dbg_print(slot_found ? "Got slot clock delays for %s:" : "NO slot clock delays for %s:",
                      slot.get_string(*m_hipi_slot_mgr).c_str());
        rtm_dbg_print(leaf_found ? "Got clock leaf delays for %d:" : "No clock leaf delays for %d:", hop);
    }
    MC_MICRO_DELAYS delta = mc_uniform(0);
    // Both values are needed, since one alone would put a whole clock delay on the edge and not a
    // difference. Without a clock map neither is found.
    if (slot_found && leaf_found)
        delta = mc_difference(slot_delays, leaf_delays);
    else
        rtm_dbg_print("Missing clock delays so using zero delta");
    if (extra) {
        rtm_dbg_print("Using delta delays:");
        for (int i = 0; i < delta.size(); ++i)
            rtm_dbg_print("    [%lu]: %4d %4d %4d %4d", static_cast<unsigned long>(i), delta[i].min_rise,
                          delta[i].min_fall, delta[i].max_rise, delta[i].max_fall);
    }
    // The write happens for a zero delta too, which clears what an earlier conversion left on the
    // edge.
    write_plain(k, delta, *m_corner_mgr);
}

// Works on two edges in a row: i leads from the clock source to the clock node c, and k from c to
// the register. The new clock source and the interconnect delay go onto i, and the clock map's
// correction goes onto k. Early retiming takes a shorter way that uses no hops.
void RTM_TDB_NETLIST_MGR::apply_slot_clock_delays(const HIPI_CONVERT_ENTRY &entry)
{
    static const bool s_apply = cfg_is_on("rtm_apply_clock_delays_in_retimer", true);
    if (!s_apply)
        return;
    TDB_NODE *reg = entry.get_new_tdb_node();
    RTM_CHECK_TEXT(reg != nullptr, "reg_tdb_node != nullptr");
    const HIPI::UTIL *util = delays_util_of(*m_hipi_slot_mgr);
    TDB_EDGE *k = get_keeper_clock_edge(reg, m_tdb_netlist, util);
    TDB_NODE *c = k ? k->get_src_node() : nullptr;
    RTM_CHECK_TEXT(c != nullptr, "clk_node != nullptr");
    // The first fan-in is dereferenced next, so a clock node without a driver must stop here.
    if (c->fanin_edges_size() == 0)
        RTM_INTERNAL_ERROR("clk node id %d", c->get_id());
    TDB_EDGE *i = *c->begin_fanin();
    RTM_CHECK_TEXT(i != nullptr, "clk_input_edge != nullptr");
    TDB_NODE *source = entry.get_clock_source();
    if (m_is_in_early_rtm) {
        if (source && i->get_src_node() != source)
            i->swap_src_node(source);
        // Before placement there are no clock wire delays to apply, so moving the edge to the new
        // source is all that is done.
        if (!RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT)
            return;
        const CDB_ATOM_OTERM *oterm = get_clock_source_oterm(c, util);
        RTM_CHECK_TEXT(oterm != nullptr, "clk_oterm != nullptr");
        RTM_CHECK_TEXT(m_er_data != nullptr, "m_er_data");
        for (int idx = 0; idx < m_corner_mgr->get_num_corners(); ++idx) {
            int32_t d[4];
            m_er_data->get_clk_oterm_ic_delay(oterm, m_corner_mgr->get_corner(idx), d);
            i->set_4_delays(d[0], d[1], d[2], d[3], m_corner_mgr->get_corner(idx));
        }
        i->swap_dst_node(i->get_dst_node(), i->get_fanin_type());
        return;
    }
    const TDB_RE_HOP_ID h = entry.get_clk_re_hop_id();
    // From here on the hop decides everything, so it must name a real routing element. Entries
    // without a hop are expected to be kept out by the caller.
    RTM_CHECK_TEXT(m_tdb_netlist->get_re_hop_manager().get_gid(h) != DEV_ILLEGAL_GLOBAL_ID,
                   "re_hop_mgr->get_gid(re_hop_id) != DEV_ILLEGAL_GLOBAL_ID");
    // The register already hangs on the right clock leaf, so the edge stays as it is. A difference
    // in delays or clock source is only reported; neither is corrected on this path.
    if (m_tdb_netlist->get_re_hop_for_ic_edge(i) == h) {
        if (!re_hop_delays_match_edge(i, h))
            RTM_INTERNAL_WARNING("delay mismatch on re_hop_id %u for edge %s", static_cast<unsigned>(h),
                                 tdb_edge_to_string(i, m_tdb_netlist).c_str());
        if (i->get_src_node() != source)
            RTM_INTERNAL_WARNING("same re_hop_id for %s but clocks changed: %s => %s",
                                 m_hipi_slot_mgr->get_slot_from_slot_id(entry.get_slot_id())
                                     .get_string(*m_hipi_slot_mgr)
                                     .c_str(),
                                 rtm_tdb_node_name(m_tdb_netlist, i->get_src_node()).c_str(),
                                 rtm_tdb_node_name(m_tdb_netlist, source).c_str());
        return;
    }
    // The edge is tied to the new hop first, so that a later conversion to the same hop is
    // recognised by the test above.
    m_tdb_netlist->override_re_hop_for_ic_edge(i, h);
    if (RTM_CFG::RTM_ENABLE_CLOCK_MAP_DELAYS)
        apply_clock_map_delta(reg, k, h);
    const TDB_RE_HOP_MANAGER &hops = m_tdb_netlist->get_re_hop_manager();
    for (int idx = 0; idx < m_corner_mgr->get_num_corners(); ++idx) {
        const TDB_CORNER *corner = m_corner_mgr->get_corner(idx);
        const std::array<float, 4> s = m_tdb_netlist->get_re_hop_delays(corner).get_partial_sum(hops, h);
        // Indices 1 and 2 are exchanged here for the same reason as in re_hop_delays_match_edge,
        // and the two must stay in step, or the comparison would report a mismatch on edges
        // written here.
        i->set_4_delays(rtm_re_hop_delay_to_ps(s[0]), rtm_re_hop_delay_to_ps(s[2]), rtm_re_hop_delay_to_ps(s[1]),
                        rtm_re_hop_delay_to_ps(s[3]), corner);
    }
    // A null source means that the clock source stays the same, so the edge is moved only when
    // another one is given.
    if (source && i->get_src_node() != source)
        i->swap_src_node(source);
}
