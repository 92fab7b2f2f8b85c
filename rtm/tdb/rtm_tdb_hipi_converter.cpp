// Slot conversion in the host timing netlist, and the clocking of converted slots.
#include "tdb/rtm_tdb_hipi_converter.h"

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_constants.h"
#include "host/support/cfg/cfg.h"
#include "host/support/gen/gen_profiler.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "config/rtm_cfg.h"
#include "device/rtm_clock_map.h"
#include "device/rtm_dygr.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "netlist/rtm_netlist.h"
#include "tdb/rtm_tdb_hipi_utils.h"

namespace {

// These switches are read once, when the file's statics are initialised. When this one is on,
// apply_clock_hop_and_delays leaves the clock edge's hop and delays untouched and only reports
// whether the clock source has to change.
const bool s_apply_clock_delays_in_retimer = cfg_is_on("rtm_apply_clock_delays_in_retimer", true);
// When set, the final pass expects clock entries without a routing-element hop, just as early
// retiming does.
const bool s_skip_clock_re = cfg_is_on("rtm_skip_clock_re", false);
// When on, a keeper with several clock edges is accepted and its first one is used; when off,
// exactly one clock edge is required.
const bool s_workaround_case_339560 = cfg_is_on("workaround_case_339560", true);
const bool s_check_clock_verbose = cfg_is_on("a2t_hipi_check_clock_verbose", false);
bool s_two_clock_warning_printed = false;

bool extra_verbose() { return RTM_CFG::RTM_HIPI_CONVERT_EXTRA_VERBOSE; }

// The arguments sit behind the check, so the node and edge names are built only when the trace is
// on. The do/while wrapper lets the macro stand as a single statement, for example as one branch
// of an if/else without braces.
#define CONVERT_TRACE(...)                                                                                             \
    do {                                                                                                               \
        if (extra_verbose())                                                                                           \
            rtm_dbg_print(__VA_ARGS__);                                                                                \
    } while (0)

std::string edge_text(const TDB_NETLIST *nl, const TDB_EDGE *e)
{
    return rtm_tdb_node_name(nl, e->get_src_node()) + " => " + rtm_tdb_node_name(nl, e->get_dst_node());
}

// Takes a snapshot of a node's edges. Callers swap or delete edges while they loop, which would
// disturb a live iterator. The result is returned by value, so a nested call that refills the same
// scratch vector does not affect an outer loop. The kind applies to fan-in only; fan-out callers
// pass 0.
std::vector<TDB_EDGE *> collect(const TDB_NODE *node, bool fanin, uint32_t kind, std::vector<TDB_EDGE *> &out)
{
    out.clear();
    if (fanin) {
        for (auto it = node->begin_fanin(kind); it != node->end_fanin(); ++it)
            out.push_back(*it);
    } else {
        for (auto it = node->begin_fanout(); it != node->end_fanout(); ++it)
            out.push_back(*it);
    }
    return out;
}

// Returns null when the slot manager has no device graph, so the consumer in set_clock_inversion
// may be handed a null utility.
const HIPI::UTIL *util_of(const RTM_HIPI_SLOT_MGR *mgr) { return mgr->get_dygr() ? mgr->get_dygr()->get_hipi_util() : nullptr; }

} // namespace

RTM_TDB_HIPI_CONVERTER::RTM_TDB_HIPI_CONVERTER(RTM_HIPI_SLOT_MGR *hipi_slot_mgr, const RTM_CORNER_MGR *corner_mgr,
                                               bool is_early_rtm)
    : m_hipi_slot_mgr(hipi_slot_mgr), m_corner_mgr(corner_mgr), m_is_early_rtm(is_early_rtm)
{
}

TDB_NETLIST *RTM_TDB_HIPI_CONVERTER::tdb_netlist() const { return m_hipi_slot_mgr->get_rnl_netlist()->get_tdb_netlist(); }

// Decides whether the nodes a slot is not using at the moment are kept for its next conversion or
// deleted. Plain flip-flops and pre-placed RE slots are kept even when the global setting is off.
// The answer has to stay the same for a slot through the whole run, because finding a cached node
// for a slot that should not be cached is an internal error.
bool RTM_TDB_HIPI_CONVERTER::use_node_cache(int32_t slot_id) const
{
    if (RTM_CFG::RTM_HIPI_CACHE_NODES)
        return true;
    const RTM_HIPI_SLOT slot = m_hipi_slot_mgr->get_slot_from_slot_id(slot_id);
    return slot.is_plain_ff() || (slot.get_type() == RTM_NODE_TYPE_RE && slot.is_hipi_pre_placed());
}

// True only if the node belongs to a flip-flop atom with a register output and its single fan-out
// edge leads to the host node of that output. A null node gives false. The node need not be a
// register: get_or_create_keeper also asks this of the wire node that replaces a bypassed
// flip-flop.
bool RTM_TDB_HIPI_CONVERTER::have_q_node(const TDB_NODE *keeper) const
{
    const CDB_ATOM_NODE *atom = keeper ? keeper->get_atom() : nullptr;
    if (!atom || !atom->is_ff())
        return false;
    const CDB_ATOM_OTERM *q = atom->get_output_term_by_type(DB_OPORT_REG_OUT);
    if (!q || keeper->fanout_edges_size() != 1)
        return false;
    const TDB_NODE *q_node = tdb_netlist()->get_tdb_node_from_oterm(q);
    return q_node && (*keeper->begin_fanout())->get_dst_node() == q_node;
}

// A keeper has a separate output node in three cases: the global setting gives one to RE keepers,
// the atom has one of its own, or the keeper was created with one on request and recorded in
// m_q_keepers. Code that walks from the keeper to its sinks needs this answer to know whether
// there is one more node to step over.
bool RTM_TDB_HIPI_CONVERTER::keeper_has_q(const TDB_NODE *keeper) const
{
    return RTM_CFG::RTM_HIPI_INCLUDE_Q_NODE || have_q_node(keeper) || m_q_keepers.count(keeper) != 0;
}

// Only a missing site is an error here. The host node returned may be null, and callers that need
// one must check for it.
TDB_NODE *RTM_TDB_HIPI_CONVERTER::keeper_site_tdb_node(const HIPI_CONVERT_ENTRY &entry) const
{
    const RTM_RNL_NETLIST &view = *m_hipi_slot_mgr->get_rnl_netlist();
    RNL_NODE site = m_hipi_slot_mgr->get_keeper_site_of_anchor(view.get_node(entry.get_slot_id()));
    RTM_CHECK_TEXT(!site.is_null(), "rnl_node != nullptr");
    return view.get_tdb_node(site);
}

// Covers every corner of the host netlist's corner manager, whereas read_path_delays and
// write_path_delays below go through the retimer's own corners only.
void RTM_TDB_HIPI_CONVERTER::zero_delays(TDB_EDGE *edge) const
{
    for (const auto &[model, corner] : tdb_netlist()->get_corner_manager().models_and_corners())
        edge->set_4_delays(0, 0, 0, 0, corner);
}

// Unateness is reduced to one bit: 0 for positive, 1 for anything else. Writing the result back
// with write_path_delays therefore gives either a positive or a negative edge.
RTM_PATH_DELAYS RTM_TDB_HIPI_CONVERTER::read_path_delays(const TDB_EDGE *edge) const
{
    RTM_PATH_DELAYS d;
    for (int i = 0; i < m_corner_mgr->get_num_corners(); ++i) {
        int32_t v[4];
        edge->get_4_delays(v[0], v[1], v[2], v[3], m_corner_mgr->get_corner(i));
        d.m_delays.set(i, v[0], v[1], v[2], v[3]);
    }
    d.m_unateness = edge->get_unateness() == CDB_UNATENESS_POSITIVE ? 0u : 1u;
    return d;
}

void RTM_TDB_HIPI_CONVERTER::write_path_delays(TDB_EDGE *edge, const RTM_PATH_DELAYS &d) const
{
    edge->set_unateness(d.m_unateness ? CDB_UNATENESS_NEGATIVE : CDB_UNATENESS_POSITIVE);
    for (int i = 0; i < m_corner_mgr->get_num_corners(); ++i) {
        int32_t v[4];
        d.m_delays.get(i, v[0], v[1], v[2], v[3]);
        edge->set_4_delays(v[0], v[1], v[2], v[3], m_corner_mgr->get_corner(i));
    }
}

// ---------------------------------------------------------------- creation and deletion

TDB_EDGE *RTM_TDB_HIPI_CONVERTER::create_edge(TDB_NODE *src, TDB_NODE *dst, int input_port_type)
{
    const uint32_t type = dst->is_reg_or_latch() ? deprecated_get_edge_fanin_type_for_input_type(input_port_type)
                                                 : TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB;
    TDB_EDGE *e = tdb_netlist()->create_edge_internal(src, dst, type);
    CONVERT_TRACE("TDB: created edge %s", edge_text(tdb_netlist(), e).c_str());
    return e;
}

TDB_NODE *RTM_TDB_HIPI_CONVERTER::create_wire_node(CDB_ATOM_NODE *atom, const std::string &suffix)
{
    TDB_NODE *n = tdb_find_or_create_buried_node(atom, suffix, tdb_netlist(), true);
    RTM_CHECK_TEXT(n != nullptr, "node");
    CONVERT_TRACE("TDB: created node %d: %s", n->get_id(), rtm_tdb_node_name(tdb_netlist(), n).c_str());
    return n;
}

TDB_NODE *RTM_TDB_HIPI_CONVERTER::create_keeper_node(CDB_ATOM_NODE *atom, const std::string &suffix)
{
    TDB_NODE *n = tdb_find_or_create_buried_reg_node(atom, suffix, tdb_netlist(), true);
    RTM_CHECK_TEXT(n != nullptr, "node");
    CONVERT_TRACE("TDB: created node %d: %s", n->get_id(), rtm_tdb_node_name(tdb_netlist(), n).c_str());
    return n;
}

// With expanded routing elements in the host netlist the edge goes at once. Otherwise it is only
// queued and stays attached to its nodes until flush_pending_deletions, so edge counts and loops
// later in the same conversion still see it.
void RTM_TDB_HIPI_CONVERTER::delete_edge(TDB_EDGE *edge)
{
    if (RTM_CFG::RTM_NETLIST_EXPAND_TDB_RES) {
        CONVERT_TRACE("TDB: deleting edge %s", edge_text(tdb_netlist(), edge).c_str());
        tdb_netlist()->delete_edge(edge);
    } else {
        CONVERT_TRACE("TDB: delaying deleting edge %s", edge_text(tdb_netlist(), edge).c_str());
        m_pending_edges.insert(edge);
    }
}

void RTM_TDB_HIPI_CONVERTER::delete_node(TDB_NODE *node)
{
    if (RTM_CFG::RTM_NETLIST_EXPAND_TDB_RES) {
        CONVERT_TRACE("TDB: deleting node %d: %s", node->get_id(), rtm_tdb_node_name(tdb_netlist(), node).c_str());
        tdb_netlist()->delete_node(node, true);
    } else {
        CONVERT_TRACE("TDB: delaying deleting node %d: %s", node->get_id(), rtm_tdb_node_name(tdb_netlist(), node).c_str());
        m_pending_nodes.insert(node);
    }
}

// Edges go before nodes, because the trace text of an edge reads the names of both its end nodes.
// hipi_convert calls this after each entry; the two in-edge conversions do not call it themselves,
// so what they queue waits for the next flush.
void RTM_TDB_HIPI_CONVERTER::flush_pending_deletions()
{
    for (TDB_EDGE *e : m_pending_edges) {
        CONVERT_TRACE("TDB: deleting edge %s", edge_text(tdb_netlist(), e).c_str());
        tdb_netlist()->delete_edge(e);
    }
    m_pending_edges.clear();
    for (TDB_NODE *n : m_pending_nodes) {
        CONVERT_TRACE("TDB: deleting node %d: %s", n->get_id(), rtm_tdb_node_name(tdb_netlist(), n).c_str());
        tdb_netlist()->delete_node(n, true);
    }
    m_pending_nodes.clear();
}

// Deletes a node with all its edges and accepts null, so callers can pass neighbours that may not
// exist. A register's fan-in is kept in separate groups, hence the extra passes for data and clock
// edges.
void RTM_TDB_HIPI_CONVERTER::cleanup_node(TDB_NODE *node)
{
    if (!node)
        return;
    CONVERT_TRACE("TDB: cleaning up node %d: %s", node->get_id(), rtm_tdb_node_name(tdb_netlist(), node).c_str());
    const bool reg = node->is_reg_or_latch();
    auto drop = [&](bool fanin, uint32_t kind) {
        // A queued edge is still attached, and may already have been queued from its other end or
        // by the conversion itself, so it is skipped here.
        for (TDB_EDGE *e : collect(node, fanin, kind, m_scratch))
            if (!m_pending_edges.count(e))
                delete_edge(e);
    };
    drop(true, reg ? TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB : TDB_EDGE_FANIN_TYPE_ALL);
    drop(false, 0);
    if (reg) {
        drop(true, TDB_EDGE_FANIN_TYPE_SYNCH);
        drop(true, TDB_EDGE_FANIN_TYPE_CLOCK);
    }
    delete_node(node);
}

// Removes a converted slot's leftover node together with the private nodes around it: the data,
// clock, combinational and output neighbours of a keeper. A plain wire node must already have lost
// all its edges to the replacement, since any edge left would mean that a connection is about to
// be dropped.
void RTM_TDB_HIPI_CONVERTER::cleanup_node_with_neighbours(TDB_NODE *node)
{
    TDB_NODE *data = nullptr, *clock = nullptr, *comb = nullptr, *q = nullptr;
    auto first_source = [](const TDB_NODE *n, uint32_t kind) -> TDB_NODE * {
        auto it = n->begin_fanin(kind);
        return it == n->end_fanin() ? nullptr : (*it)->get_src_node();
    };
    if (node->is_reg_or_latch()) {
        RTM_CHECK_TEXT(node->deprecated_synch_edges_size() <= 1, "tdb_node->deprecated_synch_edges_size(tdb_netlist()) <= 1");
        RTM_CHECK_TEXT(node->deprecated_clock_edges_size() <= 1, "tdb_node->deprecated_clock_edges_size(tdb_netlist()) <= 1");
        RTM_CHECK_TEXT(node->fanin_edges_size(TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB) <= 1,
                       "tdb_node->fanin_edges_size(tdb_netlist()) <= 1");
        // The neighbours are looked up before anything is removed, because with immediate deletion
        // the edges leading to them vanish along with the node.
        data = first_source(node, TDB_EDGE_FANIN_TYPE_SYNCH);
        clock = first_source(node, TDB_EDGE_FANIN_TYPE_CLOCK);
        comb = first_source(node, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
        // The output node is private to the slot only when the keeper has one. Without it the
        // fan-out leads to ordinary sinks, which must survive.
        if (keeper_has_q(node)) {
            RTM_CHECK_TEXT(node->fanout_edges_size() <= 1, "tdb_node->fanout_edges_size(tdb_netlist()) <= 1");
            if (node->fanout_edges_size() == 1)
                q = (*node->begin_fanout())->get_dst_node();
        }
    } else {
        RTM_CHECK_TEXT(node->fanin_edges_size() == 0, "tdb_node->fanin_edges_size(tdb_netlist()) == 0");
        RTM_CHECK_TEXT(node->fanout_edges_size() == 0, "tdb_node->fanout_edges_size(tdb_netlist()) == 0");
    }
    cleanup_node(node);
    cleanup_node(data);
    if (clock) {
        // Outside early retiming the clock input edge may carry a routing-element hop. The hop is
        // cleared before the edge is deleted with its node, and a clock node without any input is
        // an internal error.
        if (!m_is_early_rtm) {
            if (clock->fanin_edges_size() == 0)
                RTM_INTERNAL_ERROR("clk node id %d", clock->get_id());
            TDB_EDGE *input = *clock->begin_fanin();
            RTM_CHECK_TEXT(input != nullptr, "clk_input_edge != nullptr");
            tdb_netlist()->override_re_hop_for_ic_edge(input, TDB_ILLEGAL_ID);
        }
        cleanup_node(clock);
    }
    cleanup_node(comb);
    cleanup_node(q);
}

// ---------------------------------------------------------------- conversions

void RTM_TDB_HIPI_CONVERTER::hipi_convert(HIPI_CONVERT_INFO &info)
{
    GEN_PROFILER profile("RTM", "hipi_convert");
    rtm_dbg_print("RTM_TDB_HIPI_CONVERTER: hipi_convert (size %lu) [%s]", static_cast<unsigned long>(info.size()),
                  RTM_CFG::RTM_HIPI_CACHE_NODES ? "CACHE NODES" : "FREE NODES");
    for (size_t i = 0; i < info.size(); ++i) {
        convert(info[i]);
        flush_pending_deletions();
    }
    rtm_dbg_print("rtm_tdb_hipi_convert: done");
}

// Chooses the conversion from the wanted state, the previous state and the slot kind. For example,
// is_reg with was_reg only moves the clock, is_reg alone on a routing element inserts a register,
// and is_reg false on a flip-flop bypasses it. When is_reg is false the previous state is not
// consulted here; the chosen method checks through keeper_register_of that a register is really
// there.
void RTM_TDB_HIPI_CONVERTER::convert(HIPI_CONVERT_ENTRY &entry)
{
    if (RTM_CFG::RTM_HIPI_CONVERT_VERBOSE)
        rtm_dbg_print("   converting %s", entry.to_string(*m_hipi_slot_mgr).c_str());
    if (entry.get_is_reg() && entry.get_was_reg())
        convert_reg_to_reg(entry);
    else if (entry.get_is_reg() && entry.get_is_ff())
        restore_ff_as_reg(entry);
    else if (entry.get_is_reg())
        enable_re_as_reg(entry);
    else if (entry.get_is_ff())
        bypass_ff_as_non_reg(entry);
    else
        restore_re_as_non_reg(entry);
}

// Returns the register node for a slot, and true unless it came from the cache, so that the caller
// knows to cache it. A new keeper gets a clock node behind a zero-delay edge; for a routing
// element it also gets a data node and, if asked for or configured, an output node. The clock node
// is left without a source, which connect_keeper_clock supplies. For a flip-flop no data node is
// made, as the caller moves the data edges straight onto the keeper.
std::pair<TDB_NODE *, bool> RTM_TDB_HIPI_CONVERTER::get_or_create_keeper(const HIPI_CONVERT_ENTRY &entry, bool is_ff,
                                                                         bool with_q_node)
{
    const int32_t slot_id = entry.get_slot_id();
    const bool cached = use_node_cache(slot_id);
    TDB_NODE *site = keeper_site_tdb_node(entry);
    if (TDB_NODE *k = m_cache.find_keeper(slot_id)) {
        if (!cached)
            RTM_INTERNAL_ERROR("Found keeper node for comb %d/%s in cache", slot_id, rtm_tdb_node_name(tdb_netlist(), site).c_str());
        return {k, false};
    }
    // For a flip-flop being restored, the site is the wire node that took its place, and that node
    // still drives the atom's output node if there is one.
    const bool has_q = is_ff && have_q_node(site);
    const RTM_RNL_NETLIST &view = *m_hipi_slot_mgr->get_rnl_netlist();
    CDB_ATOM_NODE *atom = atom_of_rnl_node(m_hipi_slot_mgr->get_keeper_site_of_anchor(view.get_node(slot_id)), view);
    RTM_CHECK_TEXT(atom != nullptr, "atom_node != nullptr");
    TDB_NETLIST *tdb = tdb_netlist();
    if (has_q) {
        const CDB_ATOM_ITERM *clk = atom->get_input_term_by_type(DB_IPORT_CLK, 0);
        TDB_NODE *clk_node = clk ? tdb->get_tdb_node_from_iterm(clk) : nullptr;
        // The atom's clock pin still feeds exactly one node, so the original register is alive and
        // is reused instead of creating a second one.
        if (clk_node && clk_node->fanout_edges_size() == 1) {
            TDB_NODE *keeper = (*clk_node->begin_fanout())->get_dst_node();
            RTM_CHECK_TEXT(keeper != nullptr && keeper->is_reg(), "(keeper_node != nullptr) && keeper_node->is_reg()");
            return {keeper, true};
        }
    }
    const RTM_HIPI_SLOT slot = m_hipi_slot_mgr->get_slot_from_slot_id(slot_id);
    std::string suffix = slot.get_kind_text(*m_hipi_slot_mgr, m_is_early_rtm);
    // Without the atom's own pins every node name is derived from the slot's kind text: a kind
    // text of "x" gives the keeper "x_dff" and the wires "x_dff.clk", "x_dff.d" and "x_dff.q". A
    // leading underscore is added when the atom's path contains the synthesis separator.
    if (!has_q) {
        suffix += "_dff";
        if (atom->get_string_hpath().find(HDB_INSTANCE_NAME::get_syn_separator()) != std::string::npos)
            suffix = "_" + suffix;
    }
    TDB_NODE *keeper = create_keeper_node(atom, suffix);
    TDB_NODE *clk_node = nullptr;
    if (has_q) {
        const CDB_ATOM_ITERM *clk = atom->get_input_term_by_type(DB_IPORT_CLK, 0);
        RTM_CHECK_TEXT(clk != nullptr, "iterm != nullptr");
        clk_node = tdb->get_tdb_node_from_iterm(clk);
        if (!clk_node)
            clk_node = tdb->create_node(clk);
    } else {
        clk_node = create_wire_node(atom, suffix + ".clk");
    }
    TDB_EDGE *ce = create_edge(clk_node, keeper, TDB_INPUT_TYPE_CLOCK);
    // This sets only the initial sense of the clock edge. The conversions call set_clock_inversion
    // once the source is connected, and that may flip it again.
    ce->set_unateness(entry.get_invert() ? CDB_UNATENESS_NEGATIVE : CDB_UNATENESS_POSITIVE);
    zero_delays(ce);
    if (!is_ff) {
        TDB_NODE *d = create_wire_node(atom, suffix + ".d");
        TDB_EDGE *de = create_edge(d, keeper, TDB_INPUT_TYPE_SYNCH_DATA);
        de->set_unateness(CDB_UNATENESS_POSITIVE);
        zero_delays(de);
        if (RTM_CFG::RTM_HIPI_INCLUDE_Q_NODE || with_q_node) {
            TDB_NODE *q = create_wire_node(atom, suffix + ".q");
            TDB_EDGE *qe = tdb->create_edge_internal(keeper, q, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
            qe->set_unateness(CDB_UNATENESS_POSITIVE);
            // Keepers given an output node on request are remembered, since neither the global
            // setting nor the atom would reveal that node to keeper_has_q later.
            zero_delays(qe);
            if (with_q_node)
                m_q_keepers.insert(keeper);
        }
    }
    return {keeper, true};
}

// Turns a bypassed flip-flop back into a register by moving the wire node's edges onto the keeper:
// the fan-in becomes synchronous data and the fan-out leaves from the register. The edges are
// moved rather than recreated, so the neighbouring nodes keep the same edge objects.
void RTM_TDB_HIPI_CONVERTER::restore_ff_as_reg(HIPI_CONVERT_ENTRY &entry)
{
    const int32_t slot_id = entry.get_slot_id();
    const bool cached = use_node_cache(slot_id);
    const RTM_RNL_NETLIST &view = *m_hipi_slot_mgr->get_rnl_netlist();
    RNL_NODE site = m_hipi_slot_mgr->get_keeper_site_of_anchor(view.get_node(slot_id));
    RTM_CHECK_TEXT(!site.is_null(), "rnl_comb_node != nullptr");
    TDB_NODE *w = view.get_tdb_node(site);
    RTM_CHECK_TEXT(w != nullptr, "comb_node != nullptr");
    TDB_NODE *keeper = m_cache.find_keeper(slot_id);
    if (keeper) {
        if (!cached)
            RTM_INTERNAL_ERROR("Found keeper node for comb %s in cache", rtm_tdb_node_name(tdb_netlist(), keeper).c_str());
    } else {
        auto [k, first] = get_or_create_keeper(entry, true);
        // The cache was searched just above, so the keeper cannot come from there and must be
        // reported as new.
        RTM_CHECK_TEXT(first, "first_time");
        RTM_CHECK_TEXT(k != nullptr, "keeper != nullptr");
        keeper = k;
        if (cached) {
            m_cache.add_keeper(slot_id, keeper);
            m_cache.add_wire(slot_id, w);
        }
    }
    for (TDB_EDGE *e : collect(w, true, TDB_EDGE_FANIN_TYPE_ALL, m_scratch))
        e->swap_dst_node(keeper, TDB_EDGE_FANIN_TYPE_SYNCH);
    for (TDB_EDGE *e : collect(w, false, 0, m_scratch))
        e->swap_src_node(keeper);
    connect_keeper_clock(keeper, entry);
    set_clock_inversion(keeper, entry.get_invert());
    // All edges of the wire node have been moved by now, which is what the cleanup demands of a
    // node that is not a register. A cached wire node simply stays behind unconnected for the next
    // bypass.
    if (!cached)
        cleanup_node_with_neighbours(w);
    entry.set_new_tdb_node(keeper);
}

// Entry check for the conversions that remove a register: the slot's site must be a register in
// the netlist view and in the host netlist alike.
TDB_NODE *RTM_TDB_HIPI_CONVERTER::keeper_register_of(int32_t slot_id) const
{
    const RTM_RNL_NETLIST &view = *m_hipi_slot_mgr->get_rnl_netlist();
    RNL_NODE site = m_hipi_slot_mgr->get_keeper_site_of_anchor(view.get_node(slot_id));
    RTM_CHECK_TEXT(!site.is_null() && site.is_reg(), "rnl_keeper != nullptr && rnl_keeper->is_reg()");
    TDB_NODE *keeper = view.get_tdb_node(site);
    RTM_CHECK_TEXT(keeper != nullptr && keeper->is_reg(), "keeper != nullptr && keeper->is_reg()");
    return keeper;
}

// The reverse of restore_ff_as_reg: data fan-in and fan-out move from the register to a wire node,
// and the register keeps its clock edge. If it is cached, the next restore therefore finds the
// clock already connected and only has to adjust the source.
void RTM_TDB_HIPI_CONVERTER::bypass_ff_as_non_reg(HIPI_CONVERT_ENTRY &entry)
{
    const int32_t slot_id = entry.get_slot_id();
    const bool cached = use_node_cache(slot_id);
    TDB_NODE *keeper = keeper_register_of(slot_id);
    TDB_NETLIST *tdb = tdb_netlist();
    CDB_ATOM_NODE *atom = tdb_get_atom_from_node(keeper, tdb);
    auto clock_it = keeper->begin_clock_edges();
    // Both early returns come before any change, so the netlist stays as it was and the entry's
    // new node is not set.
    if (clock_it == keeper->end_fanin() || !(*clock_it)->get_src_node()) {
        rtm_dbg_print("Warning: No clock input found on FF when trying to convert to comb.  Skipping...");
        return;
    }
    if (keeper->fanout_edges_empty()) {
        rtm_dbg_print("Warning: No output found on FF when trying to convert to comb.  Skipping...");
        return;
    }
    TDB_NODE *w = m_cache.find_wire(slot_id);
    if (w && !cached)
        RTM_INTERNAL_ERROR("Found comb node for slot %d/%s in cache", slot_id, rtm_tdb_node_name(tdb, keeper).c_str());
    if (!w) {
        const RTM_HIPI_SLOT slot = m_hipi_slot_mgr->get_slot_from_slot_id(slot_id);
        w = create_wire_node(atom, slot.get_kind_text(*m_hipi_slot_mgr, m_is_early_rtm) + ".comb");
        RTM_CHECK_TEXT(w != nullptr, "comb_node != nullptr");
    }
    for (TDB_EDGE *e : collect(keeper, true, TDB_EDGE_FANIN_TYPE_SYNCH, m_scratch))
        e->swap_dst_node(w, w->is_reg_or_latch() ? e->get_src_node()->deprecated_get_edge_fanin_type()
                                                 : TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
    for (TDB_EDGE *e : collect(keeper, false, 0, m_scratch))
        e->swap_src_node(w);
    if (cached) {
        m_cache.add_keeper(slot_id, keeper);
        m_cache.add_wire(slot_id, w);
    } else {
        cleanup_node_with_neighbours(keeper);
    }
    entry.set_new_tdb_node(w);
}

// Inserts a register in front of a routing-element node, which keeps its own fan-out. For example
// a -> r -> b becomes a -> d -> keeper -> r -> b, with the output node between keeper and r when
// there is one. The original delays stay on the edges moved to d.
void RTM_TDB_HIPI_CONVERTER::enable_re_as_reg(HIPI_CONVERT_ENTRY &entry)
{
    const int32_t slot_id = entry.get_slot_id();
    const bool cached = use_node_cache(slot_id);
    const RTM_RNL_NETLIST &view = *m_hipi_slot_mgr->get_rnl_netlist();
    RNL_NODE site = m_hipi_slot_mgr->get_keeper_site_of_anchor(view.get_node(slot_id));
    RTM_CHECK_TEXT(!site.is_null(), "rnl_node != nullptr");
    TDB_NODE *r = view.get_tdb_node(site);
    RTM_CHECK_TEXT(r != nullptr, "tdb_node != nullptr");
    auto [keeper, first] = get_or_create_keeper(entry, false);
    if (first && cached) {
        m_cache.add_keeper(slot_id, keeper);
        m_cache.add_wire(slot_id, r);
    }
    RTM_CHECK_TEXT(keeper->deprecated_synch_edges_size() == 1,
                   "keeper_node->deprecated_synch_edges_size(tdb_netlist()) == 1");
    TDB_NODE *d = (*keeper->begin_synch_edges())->get_src_node();
    for (TDB_EDGE *e : collect(r, true, TDB_EDGE_FANIN_TYPE_ALL, m_scratch))
        e->swap_dst_node(d, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
    TDB_NODE *out = keeper;
    // A cached keeper still has its output node attached, so the link to the routing element must
    // start there and not at the register.
    if (keeper_has_q(keeper) && keeper->fanout_edges_size() >= 1)
        out = (*keeper->begin_fanout())->get_dst_node();
    // This link is purely structural and has zero delay. restore_re_as_non_reg relies on that when
    // it deletes the link, so delay must not be put on it while an output node is in use.
    TDB_EDGE *e = create_edge(out, r, TDB_INPUT_TYPE_SYNCH_DATA);
    e->set_cell_arc(false);
    e->set_unateness(CDB_UNATENESS_POSITIVE);
    zero_delays(e);
    connect_keeper_clock(keeper, entry);
    set_clock_inversion(keeper, entry.get_invert());
    entry.set_new_tdb_node(keeper);
}

// Undoes enable_re_as_reg: a -> d -> keeper -> r -> b becomes a -> r -> b again. The
// routing-element node is found by walking forward from the keeper, with one more step if there is
// an output node.
void RTM_TDB_HIPI_CONVERTER::restore_re_as_non_reg(HIPI_CONVERT_ENTRY &entry)
{
    const int32_t slot_id = entry.get_slot_id();
    const bool cached = use_node_cache(slot_id);
    TDB_NODE *keeper = keeper_register_of(slot_id);
    TDB_NETLIST *tdb = tdb_netlist();
    RTM_CHECK_TEXT(keeper->fanout_edges_size() == 1, "keeper->fanout_edges_size(tdb_netlist()) == 1");
    TDB_NODE *r = (*keeper->begin_fanout())->get_dst_node();
    RTM_CHECK_TEXT(r != nullptr, "tdb_node != nullptr");
    const bool has_q = keeper_has_q(keeper);
    if (has_q) {
        RTM_CHECK_TEXT(!r->fanout_edges_empty(), "tdb_node != nullptr");
        r = (*r->begin_fanout())->get_dst_node();
        RTM_CHECK_TEXT(r != nullptr, "tdb_node != nullptr");
    }
    if (keeper->deprecated_synch_edges_size() != 1)
        RTM_INTERNAL_ERROR("keeper id %d", keeper->get_id());
    TDB_NODE *d = (*keeper->begin_synch_edges())->get_src_node();
    RTM_CHECK_TEXT(d != nullptr, "data_node != nullptr");
    const TDB_CORNER *corner = m_corner_mgr->get_default_corner();
    // The links from the register must go before the data node's fan-in is moved over. In the
    // opposite order this loop would also delete the edges just restored. With an output node the
    // deleted link must have zero delay in the default corner, or part of the path's timing would
    // be lost.
    for (TDB_EDGE *e : collect(r, true, TDB_EDGE_FANIN_TYPE_ALL, m_scratch)) {
        if (has_q) {
            int32_t v[4];
            e->get_4_delays(v[0], v[1], v[2], v[3], corner);
            if (v[0] != 0 || v[1] != 0 || v[2] != 0 || v[3] != 0)
                RTM_INTERNAL_ERROR("Delay wasn't zero for edge %s  =>  %s", rtm_tdb_node_name(tdb, e->get_src_node()).c_str(),
                                   rtm_tdb_node_name(tdb, e->get_dst_node()).c_str());
        }
        RTM_CHECK_TEXT(e->get_dst_node() == r, "edge->get_dst_node(tdb_netlist()) == tdb_node");
        delete_edge(e);
    }
    // These edges carry the delays of the real route, so moving them back to the routing element
    // restores its timing without any recalculation.
    for (TDB_EDGE *e : collect(d, true, d->own_fanin_type(), m_scratch))
        e->swap_dst_node(r, r->is_reg_or_latch() ? e->get_src_node()->deprecated_get_edge_fanin_type()
                                                 : TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
    if (cached) {
        m_cache.add_keeper(slot_id, keeper);
        m_cache.add_wire(slot_id, r);
    } else {
        cleanup_node_with_neighbours(keeper);
    }
    entry.set_new_tdb_node(r);
}

// The register stays where it is and its data edges are not touched; only the clock source and the
// clock sense can change.
void RTM_TDB_HIPI_CONVERTER::convert_reg_to_reg(HIPI_CONVERT_ENTRY &entry)
{
    RTM_CHECK_TEXT(entry.get_was_reg(), "convert_info.get_was_reg()");
    TDB_NODE *keeper = keeper_site_tdb_node(entry);
    RTM_CHECK_TEXT(keeper != nullptr && keeper->is_reg(), "keeper_node->is_reg()");
    reconnect_clock_source(keeper, entry);
    set_clock_inversion(keeper, entry.get_invert());
    entry.set_new_tdb_node(keeper);
}

// ---------------------------------------------------------------- routing elements without host node

void RTM_TDB_HIPI_CONVERTER::enable_re_as_reg_in_edge(HIPI_CONVERT_ENTRY &entry, const RTM_HOST_ENDPOINT &src,
                                                      const std::vector<RTM_HOST_ENDPOINT> &sinks)
{
    const int32_t slot_id = entry.get_slot_id();
    // With a Q node of its own the keeper's clock-to-output has an edge apart from the sink
    // edges, and restore_re_as_non_reg_in_edge can join the cut again.
    auto [keeper, first] = get_or_create_keeper(entry, false, true);
    // Only the keeper is cached, as there is no routing-element node to remember as the wire.
    if (first && use_node_cache(slot_id))
        m_cache.add_keeper(slot_id, keeper);
    RTM_CHECK_TEXT(keeper->deprecated_synch_edges_size() == 1,
                   "keeper_node->deprecated_synch_edges_size(tdb_netlist()) == 1");
    TDB_NODE *d = (*keeper->begin_synch_edges())->get_src_node();
    TDB_NODE *out = keeper;
    if (keeper_has_q(keeper) && keeper->fanout_edges_size() >= 1)
        out = (*keeper->begin_fanout())->get_dst_node();
    TDB_EDGE *in = create_edge(src.node, d, TDB_INPUT_TYPE_SYNCH_DATA);
    in->set_cell_arc(false);
    write_path_delays(in, src.delays);
    TDB_NETLIST *tdb = tdb_netlist();
    for (const RTM_HOST_ENDPOINT &sink : sinks) {
        // The existing edge from the source is reused, so every listed sink must still be driven
        // directly by it. A sink listed twice fails this check unless it has a second edge from
        // the same source.
        TDB_EDGE *e = TDB_FANIN_EDGE_GROUP(tdb, sink.node, sink.node->own_fanin_type()).find_edge_with_source(src.node);
        RTM_CHECK_TEXT(e != nullptr, "tdb_edge");
        // Edges flagged as part of a strongly connected component may not be split by a register.
        if (e->get_flags() & TDB_EDGE_FLAG_SCC)
            RTM_INTERNAL_ERROR("Inserting HIPI in the middle of scc edge %s", edge_text(tdb, e).c_str());
        e->swap_src_node(out);
        write_path_delays(e, sink.delays);
    }
    connect_keeper_clock(keeper, entry);
    set_clock_inversion(keeper, entry.get_invert());
    entry.set_new_tdb_node(keeper);
}

// Joins the cut made by enable_re_as_reg_in_edge: each edge leaving the output node is moved back
// to the original source and gets the delay of the whole route. The keeper must have its own
// output node, because the sinks are found through it.
void RTM_TDB_HIPI_CONVERTER::restore_re_as_non_reg_in_edge(HIPI_CONVERT_ENTRY &entry)
{
    const int32_t slot_id = entry.get_slot_id();
    TDB_NODE *keeper = keeper_register_of(slot_id);
    RTM_CHECK_TEXT(keeper->fanout_edges_size() == 1, "keeper->fanout_edges_size(tdb_netlist()) == 1");
    RTM_CHECK_TEXT(keeper_has_q(keeper), "have_q_node(keeper)");
    TDB_NODE *q = (*keeper->begin_fanout())->get_dst_node();
    RTM_CHECK_TEXT(q != nullptr, "q_node != nullptr");
    if (keeper->deprecated_synch_edges_size() != 1)
        RTM_INTERNAL_ERROR("keeper id %d", keeper->get_id());
    TDB_NODE *d = (*keeper->begin_synch_edges())->get_src_node();
    RTM_CHECK_TEXT(d != nullptr, "d_node != nullptr");
    RTM_CHECK_TEXT(d->fanin_edges_size(d->own_fanin_type()) == 1, "d_node->deprecated_synch_edges_size(tdb_netlist()) == 1");
    TDB_EDGE *in = *d->begin_fanin(d->own_fanin_type());
    TDB_NODE *s = in->get_src_node();
    // The delay ahead of the register is read before its edge is deleted, and it is needed again
    // for every sink.
    const RTM_PATH_DELAYS before = read_path_delays(in);
    delete_edge(in);
    // The output wire's edges lent part of their delay to the register's clock-to-output, which
    // goes with the register: they take it back to time the plain route.
    const MC_MICRO_DELAYS *lent = nullptr;
    if (m_incoming_hipi_deltas) {
        // The deltas are looked up by the id of the output node, not by that of the keeper. If
        // there is no table or no entry, the two parts of the route are simply joined.
        auto it = m_incoming_hipi_deltas->find(static_cast<uint32_t>(q->get_id()));
        if (it != m_incoming_hipi_deltas->end())
            lent = &it->second;
    }
    for (TDB_EDGE *e : collect(q, false, 0, m_scratch)) {
        e->swap_src_node(s);
        // Each sink starts from a fresh copy of the first part, so delays do not build up from one
        // sink to the next. With positive edges of 100 before and 150 after the register, the
        // joined edge gets 250, plus whatever was lent.
        RTM_PATH_DELAYS d2 = before;
        d2.append(read_path_delays(e));
        if (lent)
            d2.m_delays = mc_sum(d2.m_delays, *lent);
        write_path_delays(e, d2);
    }
    if (use_node_cache(slot_id))
        m_cache.add_keeper(slot_id, keeper);
    else
        cleanup_node_with_neighbours(keeper);
    // There is no host node for this routing element, so the slot ends up with none once the
    // register is gone.
    entry.set_new_tdb_node(nullptr);
}

// ---------------------------------------------------------------- clocking

TDB_NODE *RTM_TDB_HIPI_CONVERTER::get_keeper_clock_node(const TDB_NETLIST *tdb, const TDB_NODE *keeper)
{
    (void)tdb;
    const size_t clocks = keeper->deprecated_clock_edges_size();
    // The workaround still insists on at least one clock edge. With several it uses the first and
    // prints its warning once per process, not once per keeper.
    if (s_workaround_case_339560) {
        RTM_CHECK_TEXT(clocks != 0, "keeper_node->deprecated_clock_edges_size(netlist) != 0");
        if (clocks > 1 && !s_two_clock_warning_printed) {
            s_two_clock_warning_printed = true;
            rtm_msg_local_debug(2, "****** HACK WARNING ******");
            rtm_msg_local_debug(2, "\t%s(%d) contains a hack by %s and is tracked by case %u", "rtm_tdb_hipi_converter",
                                __LINE__, "the retimer", 339560u);
            rtm_msg_local_debug(2, "\tDescription: %s.", "Handling tdb node with more than one clock which shouldn't exist");
            rtm_msg_local_debug(2, "**** END HACK WARNING ****");
        }
    } else {
        RTM_CHECK_TEXT(clocks == 1, "keeper_node->deprecated_clock_edges_size(netlist) == 1");
    }
    TDB_EDGE *e = *keeper->begin_clock_edges();
    RTM_CHECK_TEXT(e != nullptr, "clk_edge != nullptr");
    TDB_NODE *clk = e->get_src_node();
    RTM_CHECK_TEXT(clk != nullptr, "clk_node != nullptr");
    return clk;
}

namespace {

// Returns the edge that drives a clock node, or null if it has none yet, as with a newly created
// keeper. If the clock node is itself a register or latch, only its combinational fan-in is
// considered.
TDB_EDGE *first_clock_input(const TDB_NODE *clk)
{
    const uint32_t kind = clk->is_reg_or_latch() ? TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB : TDB_EDGE_FANIN_TYPE_ALL;
    auto it = clk->begin_fanin(kind);
    return it == clk->end_fanin() ? nullptr : *it;
}

} // namespace

// A new keeper's clock node has no driver, so an edge from the entry's clock source is created. A
// reused keeper may still be connected to an earlier source and goes through
// reconnect_clock_source instead.
void RTM_TDB_HIPI_CONVERTER::connect_keeper_clock(TDB_NODE *keeper, const HIPI_CONVERT_ENTRY &entry)
{
    TDB_NETLIST *tdb = tdb_netlist();
    TDB_NODE *clk = get_keeper_clock_node(tdb, keeper);
    if (!first_clock_input(clk)) {
        TDB_NODE *source = entry.get_clock_source();
        RTM_CHECK_TEXT(source != nullptr, "clock_node_fanin_node != nullptr");
        TDB_EDGE *e = tdb->create_edge_internal(source, clk, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
        e->set_cell_arc(false);
        zero_delays(e);
        // The result is not needed here: the edge was just created from the entry's own source, so
        // the source cannot differ.
        apply_clock_hop_and_delays(e, entry);
    } else {
        reconnect_clock_source(keeper, entry);
    }
}

// Moves an already connected clock input to the entry's source. The existing edge is kept and only
// its source is swapped. Early retiming stops there, while the final pass first lets
// apply_clock_hop_and_delays update the edge.
void RTM_TDB_HIPI_CONVERTER::reconnect_clock_source(TDB_NODE *keeper, const HIPI_CONVERT_ENTRY &entry)
{
    RTM_CHECK_TEXT(keeper != nullptr, "tdb_node != nullptr");
    RTM_CHECK_TEXT(keeper->is_reg(), "tdb_node->is_reg()");
    TDB_NETLIST *tdb = tdb_netlist();
    TDB_NODE *clk = get_keeper_clock_node(tdb, keeper);
    TDB_EDGE *input = first_clock_input(clk);
    if (!input)
        RTM_INTERNAL_ERROR("clk node id %d", clk->get_id());
    RTM_CHECK_TEXT(input != nullptr, "clk_input_edge != nullptr");
    TDB_NODE *source = entry.get_clock_source();
    if (m_is_early_rtm) {
        RTM_CHECK_TEXT(source != nullptr, "new_clk_tdb_node != nullptr");
        if (input->get_src_node() == source)
            return;
        if (s_check_clock_verbose)
            rtm_dbg_print("early RTM reg_to_reg conversion for %d/%s", keeper->get_id(), rtm_tdb_node_name(tdb, keeper).c_str());
        input->swap_src_node(source);
        return;
    }
    RTM_CHECK_TEXT(source != nullptr, "new_clk_src != nullptr");
    if (apply_clock_hop_and_delays(input, entry)) {
        if (input->get_src_node() != source)
            input->swap_src_node(source);
    } else {
        // A false result means that nothing about the clock connection changes, so an entry naming
        // another source would contradict its own hop and delays.
        RTM_CHECK_TEXT(source == input->get_src_node(), "new_clk_src == cur_clk_src");
    }
}

// Returns whether the caller may have to move the edge to the entry's clock source. Depending on
// configuration, it also writes the entry's routing-element hop and clock delays to the edge
// first.
bool RTM_TDB_HIPI_CONVERTER::apply_clock_hop_and_delays(TDB_EDGE *edge, const HIPI_CONVERT_ENTRY &entry)
{
    auto source_differs = [&] {
        const TDB_NODE *cur = edge ? edge->get_src_node() : nullptr;
        return cur ? cur != entry.get_clock_source() : entry.get_clock_source() != nullptr;
    };
    if (s_apply_clock_delays_in_retimer)
        return source_differs();
    RTM_CHECK_TEXT(edge != nullptr, "clk_input_edge != nullptr");
    TDB_NETLIST *tdb = tdb_netlist();
    const TDB_RE_HOP_ID hop = entry.get_clk_re_hop_id();
    const TDB_CORNER *corner = m_corner_mgr->get_default_corner();
    if (!m_is_early_rtm && !s_skip_clock_re) {
        RTM_CHECK_TEXT(tdb->get_re_hop_manager().get_gid(hop) != DEV_ILLEGAL_GLOBAL_ID,
                       "re_hop_mgr->get_gid(re_hop_id) != DEV_ILLEGAL_GLOBAL_ID");
        // The same hop must mean the same delays. If they agree there is nothing to do; if they
        // differ, both sets are printed and the conversion stops with an internal error.
        if (tdb->get_re_hop_for_ic_edge(edge) == hop) {
            if (entry.get_clock_delays().matches_tdb_edge(edge, corner))
                return false;
            RTM_EDGE_DELAY_INFO have;
            have.from_tdb_edge(edge, corner);
            rtm_dbg_print("delay mismatch on re_hop_id %u for edge %s: %s != %s", static_cast<unsigned>(hop),
                          edge_text(tdb, edge).c_str(), have.to_string().c_str(),
                          entry.get_clock_delays().to_string().c_str());
            RTM_INTERNAL_ERROR("Delay mismatch on converted clock edge");
        }
        tdb->override_re_hop_for_ic_edge(edge, hop);
        // The delays are read back after the hop has been overridden, and written only if one of
        // the eight values or the unateness differs from the entry's.
        RTM_EDGE_DELAY_INFO have;
        have.from_tdb_edge(edge, corner);
        const RTM_EDGE_DELAY_INFO &want = entry.get_clock_delays();
        const bool same = have.d0 == want.d0 && have.d1 == want.d1 && have.d2 == want.d2 && have.d3 == want.d3 &&
                          have.d4 == want.d4 && have.d5 == want.d5 && have.d6 == want.d6 && have.d7 == want.d7 &&
                          have.unateness == want.unateness;
        if (!same)
            want.apply_to_tdb_edge(edge, corner);
        return true;
    }
    // In early retiming, or with clock routing elements skipped, the entry must carry no hop. Its
    // delays are applied unconditionally.
    RTM_CHECK_TEXT(hop == TDB_ILLEGAL_ID, "re_hop_id == ZGL::INVALID_ID");
    entry.get_clock_delays().apply_to_tdb_edge(edge, corner);
    return source_differs();
}

// Compares the inversion of the whole clock path with the wanted one and, if they differ, flips
// the keeper's clock edge, since one more or one less inversion changes the parity of the path.
// For example, with a path that is inverted, invert false and a positive edge, the edge becomes
// negative. Every conversion here calls this after connecting the clock, because a change of
// source can change the parity.
void RTM_TDB_HIPI_CONVERTER::set_clock_inversion(TDB_NODE *keeper, bool invert)
{
    auto it = keeper->begin_clock_edges();
    RTM_CHECK_TEXT(it != keeper->end_fanin(), "clock_it != tdb_node->end_clock_edges()");
    TDB_EDGE *e = *it;
    RTM_CHECK_TEXT(e != nullptr, "clk_edge != nullptr");
    const bool inverted = rtm_is_clock_path_inverted(e, tdb_netlist(), util_of(m_hipi_slot_mgr), true) ==
                          RTM_CLOCK_INVERTED;
    if (inverted != invert)
        e->set_unateness(e->get_unateness() == CDB_UNATENESS_POSITIVE ? CDB_UNATENESS_NEGATIVE : CDB_UNATENESS_POSITIVE);
}
