// Slot conversion in the engine netlist, and conversion when the host netlist has no nodes for
// the routing elements.
#include "tdb/rtm_netlist_hipi_converter.h"

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>

#include "host/support/gen/gen_profiler.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "config/rtm_cfg.h"
#include "device/rtm_dygr.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "netlist/rtm_netlist.h"

namespace {

// The arguments sit inside the if, so node names and edge strings are built only when the flag is
// on. An argument must therefore not have a side effect that the conversion needs.
#define ENGINE_TRACE(...)                                                                                              \
    do {                                                                                                               \
        if (RTM_CFG::RTM_HIPI_CONVERT_EXTRA_VERBOSE)                                                                   \
            rtm_dbg_print(__VA_ARGS__);                                                                                \
    } while (0)

// Copies the edge range into a vector so that the caller can delete the edges while it loops over
// them. Walking the netlist's own range during deletion would leave the iterator on an edge that
// is gone.
std::vector<RTM_EDGE *> edges_of(const RTM_NETLIST &, RTM_EDGE_ITER it)
{
    std::vector<RTM_EDGE *> out;
    for (; it != RTM_NETLIST::end_edges(); ++it)
        out.push_back(*it);
    return out;
}

} // namespace

// Keeps plain pointers and deletes none of them, so the slot manager and the host converter must
// outlive this object. The node cache starts empty.
RTM_NETLIST_HIPI_CONVERTER::RTM_NETLIST_HIPI_CONVERTER(RTM_HIPI_SLOT_MGR *hipi_slot_mgr,
                                                       RTM_TDB_HIPI_CONVERTER *tdb_converter,
                                                       const RTM_CORNER_MGR *corner_mgr, bool is_early_rtm)
    : m_hipi_slot_mgr(hipi_slot_mgr), m_tdb_converter(tdb_converter), m_corner_mgr(corner_mgr),
      m_is_early_rtm(is_early_rtm)
{
}

// Looks the netlist up through the slot manager on every call instead of storing it. It must not
// be called while the slot manager has no engine netlist.
RTM_NETLIST &RTM_NETLIST_HIPI_CONVERTER::rtm_netlist() const
{
    RTM_NETLIST *nl = m_hipi_slot_mgr->get_rnl_netlist()->get_rtm_netlist();
    RTM_CHECK_TEXT(nl != nullptr, "is_rtm()");
    return *nl;
}

TDB_NETLIST *RTM_NETLIST_HIPI_CONVERTER::tdb_netlist() const
{
    return m_hipi_slot_mgr->get_rnl_netlist()->get_tdb_netlist();
}

// Takes the answer from the host converter, so that the engine side follows the same keep-or-free
// choice for a slot.
bool RTM_NETLIST_HIPI_CONVERTER::use_node_cache(int32_t slot_id) const
{
    return m_tdb_converter->use_node_cache(slot_id);
}

// Tells whether a further node is expected between the slot's keeper and its routing element. The
// configuration can force this for all slots; otherwise it holds for FF slots and for pre-placed
// RE slots. The RE conversions use the answer to decide how many fanout steps to walk, so a wrong
// one would connect or cut at the wrong node.
bool RTM_NETLIST_HIPI_CONVERTER::include_q_node(int32_t slot_id) const
{
    if (RTM_CFG::RTM_HIPI_INCLUDE_Q_NODE)
        return true;
    const RTM_HIPI_SLOT slot = m_hipi_slot_mgr->get_slot_from_slot_id(slot_id);
    return slot.get_type() == RTM_NODE_TYPE_FF || (slot.get_type() == RTM_NODE_TYPE_RE && slot.is_hipi_pre_placed());
}

// Returns the engine node that now stands at the slot. What it is depends on the direction of the
// conversion: the non-register node before a slot becomes a register, and the keeper before it
// stops being one. Null passes the check here, so the conversions test for it themselves.
RTM_NODE *RTM_NETLIST_HIPI_CONVERTER::keeper_site(const HIPI_CONVERT_ENTRY &entry) const
{
    const RTM_RNL_NETLIST &view = *m_hipi_slot_mgr->get_rnl_netlist();
    RNL_NODE site = m_hipi_slot_mgr->get_keeper_site_of_anchor(view.get_node(entry.get_slot_id()));
    RTM_CHECK_TEXT(site.is_null() || site.is_rtm(), "is_rtm()");
    return site.rtm();
}

// The lookup before the creation lets this be called repeatedly for one host node. Two keepers fed
// by the same host clock node, for example, end up sharing one engine node instead of getting a
// duplicate each.
RTM_NODE *RTM_NETLIST_HIPI_CONVERTER::mirror_node(TDB_NODE *tdb_node)
{
    RTM_NETLIST &nl = rtm_netlist();
    if (RTM_NODE *n = nl.get_rtm_node_of_tdb_node(tdb_node->get_id()))
        return n;
    RTM_NODE *n = nl.create_node(tdb_node, nullptr, DEV_ILLEGAL_GLOBAL_ID);
    ENGINE_TRACE("RTM: created node %d: %s", n->get_id(), nl.get_node_name(n).c_str());
    return n;
}

// Finds or creates in the same way as mirror_node. When get_or_create_keeper builds a new keeper,
// it mirrors the node at the far end first, so both ends exist in the engine by the time the edge
// is made.
RTM_EDGE *RTM_NETLIST_HIPI_CONVERTER::mirror_edge(const TDB_EDGE *tdb_edge)
{
    RTM_NETLIST &nl = rtm_netlist();
    if (RTM_EDGE *e = nl.get_rtm_edge_of_tdb_edge(tdb_edge->get_id()))
        return e;
    RTM_EDGE *e = nl.create_edge_from_tdb_edge(tdb_edge);
    ENGINE_TRACE("RTM: created edge %s", rtm_edge_to_string(e, nl).c_str());
    return e;
}

// Steps to the one node that this node drives. Zero or several fanouts are an internal error and
// not a choice of the first, because callers use this to walk from the keeper to the routing
// element, where a branch would make the walk ambiguous.
RTM_NODE *RTM_NETLIST_HIPI_CONVERTER::single_fanout_node(RTM_NODE *node) const
{
    RTM_NETLIST &nl = rtm_netlist();
    const size_t n = nl.count_fanout_edges(node);
    if (n != 1)
        RTM_INTERNAL_ERROR("node should have exactly one fanout (has %lu): %s", static_cast<unsigned long>(n),
                           nl.get_node_name(node).c_str());
    RTM_NODE *out = nl.get_dst_node(*nl.begin_fanout(node));
    RTM_CHECK_TEXT(out != nullptr, "fanout_node != nullptr");
    return out;
}

// Counts and reads edges of the node's own fanin kind, not of every kind. enable_re_as_reg and
// restore_re_as_non_reg depend on this to reach the D node of a keeper that also has a clock edge.
RTM_NODE *RTM_NETLIST_HIPI_CONVERTER::single_fanin_node(RTM_NODE *node) const
{
    RTM_NETLIST &nl = rtm_netlist();
    const size_t n = node->fanin_edges_size(nl, node->own_fanin_kind());
    if (n != 1)
        RTM_INTERNAL_ERROR("node should have exactly one fanin (has %lu): %s", static_cast<unsigned long>(n),
                           nl.get_node_name(node).c_str());
    RTM_NODE *in = nl.get_src_node(*nl.begin_own_fanin(node));
    RTM_CHECK_TEXT(in != nullptr, "fanin_node != nullptr");
    return in;
}

// Host counterpart of single_fanout_node. enable_re_as_reg takes the same step in both netlists
// and compares where it ends.
TDB_NODE *RTM_NETLIST_HIPI_CONVERTER::single_fanout_tdb_node(TDB_NODE *node) const
{
    const size_t n = node->fanout_edges_size();
    if (n != 1) {
        std::string name;
        node->get_string_name(tdb_netlist(), name, 0);
        RTM_INTERNAL_ERROR("node should have exactly one fanout (has %lu): %s", static_cast<unsigned long>(n),
                           name.c_str());
    }
    TDB_NODE *out = (*node->begin_fanout())->get_dst_node();
    RTM_CHECK_TEXT(out != nullptr, "fanout_node != nullptr");
    return out;
}

// ---------------------------------------------------------------- clean-up

void RTM_NETLIST_HIPI_CONVERTER::cleanup_node(RTM_NODE *node)
{
    // Null is accepted because cleanup_node_with_neighbours passes on whichever neighbours it
    // found, and some may be absent.
    if (!node)
        return;
    RTM_NETLIST &nl = rtm_netlist();
    ENGINE_TRACE("RTM: clean up node %d (tdb %d)", node->get_id(),
                 node->get_tdb_node() ? node->get_tdb_node()->get_id() : -1);
    // Receives a finished copy of the edges, since delete_edge changes the lists they came from.
    auto drop = [&](const std::vector<RTM_EDGE *> &edges) {
        for (RTM_EDGE *e : edges) {
            ENGINE_TRACE("RTM: deleting edge %s", rtm_edge_to_string(e, nl).c_str());
            nl.delete_edge(e);
        }
    };
    // A register or latch keeps its fanin under three separate kinds, which are emptied one after
    // the other. Both fanin and fanout edges must be gone before delete_node, or an edge would
    // still refer to the deleted node.
    if (node->is_reg_or_latch()) {
        drop(edges_of(nl, nl.begin_fanin(node, 2u)));
        drop(edges_of(nl, nl.begin_fanin(node, 0u)));
        drop(edges_of(nl, nl.begin_fanin(node, 1u)));
    } else {
        drop(edges_of(nl, nl.begin_fanin(node, RTM_FANIN_KIND_ALL)));
    }
    drop(edges_of(nl, nl.begin_fanout(node)));
    nl.delete_node(node);
}

// Deletes a node that a conversion has left behind, together with what still hangs on it. For a
// register these are up to three sources and one sink, so a keeper with D, clock and Q nodes takes
// three more nodes with it. Whatever must survive has to be disconnected from the register before
// the call.
void RTM_NETLIST_HIPI_CONVERTER::cleanup_node_with_neighbours(RTM_NODE *node)
{
    RTM_NETLIST &nl = rtm_netlist();
    RTM_NODE *data = nullptr, *clock = nullptr, *comb = nullptr, *out = nullptr;
    auto first_source = [&](uint32_t kind) -> RTM_NODE * {
        auto it = nl.begin_fanin(node, kind);
        return it == RTM_NETLIST::end_edges() ? nullptr : nl.get_src_node(*it);
    };
    if (node->is_reg_or_latch()) {
        // The code below looks at just the first edge of each kind. With a second edge, the node
        // behind it would lose its connection here and stay in the netlist.
        RTM_CHECK_TEXT(node->fanin_edges_size(nl, 1u) <= 1,
                       "rtm_node->deprecated_synch_edges_size(&rtm_netlist()) <= 1");
        RTM_CHECK_TEXT(node->fanin_edges_size(nl, 0u) <= 1,
                       "rtm_node->deprecated_clock_edges_size(&rtm_netlist()) <= 1");
        RTM_CHECK_TEXT(node->fanin_edges_size(nl, 2u) <= 1,
                       "rtm_node->fanin_edges_size(&rtm_netlist()) <= 1");
        RTM_CHECK_TEXT(nl.count_fanout_edges(node) <= 1, "rtm_node->fanout_edges_size(&rtm_netlist()) <= 1");
        // The neighbours are read before anything is deleted, because cleanup_node removes the
        // edges that lead to them.
        data = first_source(1u);
        clock = first_source(0u);
        comb = first_source(2u);
        if (!node->fanout_edges_empty())
            out = nl.get_dst_node(*nl.begin_fanout(node));
    } else {
        // A non-register must already have handed its edges to its replacement. Remaining edges
        // would mean that live connections are about to be lost.
        RTM_CHECK_TEXT(node->all_fanin_edges_empty(), "rtm_node->fanin_edges_empty(&rtm_netlist())");
        RTM_CHECK_TEXT(node->fanout_edges_empty(), "rtm_node->fanout_edges_empty()");
    }
    cleanup_node(node);
    cleanup_node(data);
    cleanup_node(clock);
    cleanup_node(comb);
    cleanup_node(out);
}

// ---------------------------------------------------------------- conversions

void RTM_NETLIST_HIPI_CONVERTER::hipi_convert(HIPI_CONVERT_INFO &info)
{
    GEN_PROFILER profile("RTM", "hipi_convert");
    rtm_dbg_print("rtm_netlist_hipi_convert (size %lu) [%s]", static_cast<unsigned long>(info.size()),
                  RTM_CFG::RTM_HIPI_CACHE_NODES ? "CACHE NODES" : "FREE NODES");
    for (size_t i = 0; i < info.size(); ++i)
        convert(info[i]);
    rtm_dbg_print("rtm_netlist_hipi_convert: done");
}

// Chooses the conversion from the register state before and after and from the slot kind. An entry
// that neither was nor becomes a register falls into one of the last two branches, whose checks
// then demand a register at the site.
void RTM_NETLIST_HIPI_CONVERTER::convert(HIPI_CONVERT_ENTRY &entry)
{
    if (RTM_CFG::RTM_HIPI_CONVERT_VERBOSE)
        rtm_dbg_print("   converting %s", entry.to_string(*m_hipi_slot_mgr).c_str());
    // This test has to come first. An FF entry that stays a register would otherwise match the
    // next branch, which moves edges from the site node to the keeper as if the site were still
    // bypassed.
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

// Returns the slot's keeper and whether this is its first use. A cache hit gives false; a new
// keeper, or an already mirrored plain FF, gives true. The cache is not filled here: on true, the
// caller adds the pair if the slot is cached. The entry must already hold the new host keeper, so
// the host conversion has to run before this.
std::pair<RTM_NODE *, bool> RTM_NETLIST_HIPI_CONVERTER::get_or_create_keeper(const HIPI_CONVERT_ENTRY &entry, bool is_ff)
{
    RTM_NETLIST &nl = rtm_netlist();
    const int32_t slot_id = entry.get_slot_id();
    if (RTM_NODE *k = m_cache.find_keeper(slot_id)) {
        // A slot that frees its nodes must have no cache entry, since the stored pointer could
        // refer to a node that cleanup has deleted.
        if (!use_node_cache(slot_id)) {
            RTM_NODE *site = keeper_site(entry);
            RTM_INTERNAL_ERROR("Found keeper node for comb %d/%s in cache", slot_id,
                               site ? nl.get_node_name(site).c_str() : "<null>");
        }
        return {k, false};
    }
    const RTM_HIPI_SLOT slot = m_hipi_slot_mgr->get_slot_from_slot_id(slot_id);
    RTM_CHECK_TEXT(is_ff == (slot.get_type() == RTM_NODE_TYPE_FF), "is_ff == (slot.get_type() == RTM_NODE_TYPE_FF)");
    TDB_NODE *hk = entry.get_new_tdb_node();
    RTM_CHECK_TEXT(hk != nullptr && hk->is_reg(), "tdb_keeper_node != nullptr && tdb_keeper_node->is_reg()");
    RTM_NODE *existing = nl.get_rtm_node_of_tdb_node(hk->get_id());
    // A plain FF may have had its engine node from the start, so an existing mirror is used as it
    // is. For other slots the host keeper must not have a mirror yet.
    if (slot.is_plain_ff() && existing)
        return {existing, true};
    RTM_CHECK_TEXT(existing == nullptr, "rtm_keeper_node == nullptr");
    RTM_NODE *k = nl.create_node(hk, nullptr, DEV_ILLEGAL_GLOBAL_ID);
    RTM_CHECK_TEXT(k != nullptr, "rtm_keeper_node");
    ENGINE_TRACE("RTM: created node %d: %s", k->get_id(), nl.get_node_name(k).c_str());
    RTM_CHECK_TEXT(hk->deprecated_clock_edges_size() == 1, "tdb_keeper_node->deprecated_clock_edges_size() == 1");
    const TDB_EDGE *ce = *hk->begin_clock_edges();
    mirror_node(ce->get_src_node());
    mirror_edge(ce);
    // An FF slot gets just its clock connection here, because restore_ff_as_reg moves the data
    // edges over from the site node. A keeper at a routing element is inserted into a path, so its
    // D side, and its Q side if the host made one, have to be mirrored as well.
    if (!is_ff) {
        RTM_CHECK_TEXT(hk->deprecated_synch_edges_size() == 1, "tdb_keeper_node->deprecated_synch_edges_size() == 1");
        const TDB_EDGE *de = *hk->begin_synch_edges();
        RTM_CHECK_TEXT(mirror_node(de->get_src_node()) != nullptr, "rtm_d_node");
        RTM_CHECK_TEXT(mirror_edge(de) != nullptr, "rtm_d_edge");
        if (m_tdb_converter->keeper_has_q(hk)) {
            RTM_CHECK_TEXT(hk->fanout_edges_size() == 1, "tdb_keeper_node->fanout_edges_size() == 1");
            const TDB_EDGE *qe = *hk->begin_fanout();
            RTM_CHECK_TEXT(mirror_node(qe->get_dst_node()) != nullptr, "rtm_q_node");
            RTM_CHECK_TEXT(mirror_edge(qe) != nullptr, "rtm_q_edge");
        }
    }
    return {k, true};
}

// Moves the connections of the bypass node to the keeper and then points the clock at the entry's
// source. With caching the emptied node stays for the next bypass; without it the node is deleted.
void RTM_NETLIST_HIPI_CONVERTER::restore_ff_as_reg(HIPI_CONVERT_ENTRY &entry)
{
    RTM_NETLIST &nl = rtm_netlist();
    const int32_t slot_id = entry.get_slot_id();
    const bool cached = use_node_cache(slot_id);
    RTM_NODE *w = keeper_site(entry);
    RTM_CHECK_TEXT(w != nullptr, "rnl_comb_node != nullptr");
    RTM_NODE *keeper = m_cache.find_keeper(slot_id);
    bool first = false;
    if (keeper) {
        if (!cached)
            RTM_INTERNAL_ERROR("Found keeper node for comb %s in cache", nl.get_node_name(keeper).c_str());
    } else {
        std::tie(keeper, first) = get_or_create_keeper(entry, true);
        RTM_CHECK_TEXT(first, "first_time");
        RTM_CHECK_TEXT(keeper != nullptr, "rtm_keeper != nullptr");
    }
    // A keeper from the cache must still be paired with the host keeper that this entry names;
    // otherwise the two netlists would describe different registers.
    RTM_CHECK_TEXT(entry.get_new_tdb_node() == nl.tdb_node_from_rtm_node(keeper),
                   "convert_info.get_new_tdb_node() == rtm_netlist().tdb_node_from_rtm_node(rtm_keeper)");
    // Both nodes are stored, so that bypass_ff_as_non_reg can later find the wire and this method
    // the keeper without creating them again.
    if (first && cached) {
        m_cache.add_keeper(slot_id, keeper);
        m_cache.add_wire(slot_id, w);
    }
    nl.move_fanin_edges(w, keeper);
    nl.move_fanout_edges(w, keeper);
    reconnect_clock_source(keeper, entry);
    // The cleanup requires a non-register without edges, which holds only after the two moves
    // above.
    if (!cached)
        cleanup_node_with_neighbours(w);
    entry.set_new_rtm_node(keeper);
}

// Reverse of restore_ff_as_reg: the keeper's connections go to a non-register node. That node
// comes from the cache, else from the mirror of the host node, else it is created.
void RTM_NETLIST_HIPI_CONVERTER::bypass_ff_as_non_reg(HIPI_CONVERT_ENTRY &entry)
{
    RTM_NETLIST &nl = rtm_netlist();
    const int32_t slot_id = entry.get_slot_id();
    const bool cached = use_node_cache(slot_id);
    RTM_NODE *keeper = keeper_site(entry);
    RTM_CHECK_TEXT(keeper != nullptr && keeper->is_reg(), "rnl_keeper != nullptr && rnl_keeper->is_reg()");
    // An FF without a clock edge is left as it is. The return comes before any edit and before
    // set_new_rtm_node, so the entry's engine node is not updated.
    if (keeper->fanin_edges_size(nl, 0u) == 0) {
        rtm_dbg_print("Warning: No clock input found on FF %s when trying to convert to comb.  Skipping...",
                      nl.get_node_name(keeper).c_str());
        return;
    }
    TDB_NODE *host_w = entry.get_new_tdb_node();
    RTM_CHECK_TEXT(host_w != nullptr && !host_w->is_keeper(), "tdb_comb_node != nullptr && !tdb_comb_node->is_keeper()");
    RTM_NODE *w = m_cache.find_wire(slot_id);
    if (w && !cached)
        RTM_INTERNAL_ERROR("Found comb node for slot %d/%s in cache", slot_id, nl.get_node_name(keeper).c_str());
    if (!w) {
        w = nl.get_rtm_node_of_tdb_node(host_w->get_id());
        if (!w) {
            w = nl.create_node(host_w, nullptr, DEV_ILLEGAL_GLOBAL_ID);
            RTM_CHECK_TEXT(w != nullptr, "rtm_comb_node");
            ENGINE_TRACE("RTM: created node %d: %s", w->get_id(), nl.get_node_name(w).c_str());
        }
        if (cached) {
            m_cache.add_keeper(slot_id, keeper);
            m_cache.add_wire(slot_id, w);
        }
    }
    // The moves have to precede the cleanup, which deletes the nodes still attached to the keeper.
    // By then the FF's data source and sink must hang on w.
    nl.move_fanin_edges(keeper, w);
    nl.move_fanout_edges(keeper, w);
    if (!cached)
        cleanup_node_with_neighbours(keeper);
    entry.set_new_rtm_node(w);
}

// Inserts the keeper in front of the routing element r. A path source to r becomes source, D,
// keeper, r, or source, D, keeper, Q, r when there is a Q node.
void RTM_NETLIST_HIPI_CONVERTER::enable_re_as_reg(HIPI_CONVERT_ENTRY &entry)
{
    RTM_NETLIST &nl = rtm_netlist();
    const int32_t slot_id = entry.get_slot_id();
    RTM_NODE *r = keeper_site(entry);
    RTM_CHECK_TEXT(r != nullptr, "rnl_re_node != nullptr");
    auto [keeper, first] = get_or_create_keeper(entry, false);
    RTM_CHECK_TEXT(keeper == nl.rtm_node_from_tdb_node(entry.get_new_tdb_node()),
                   "rtm_keeper_node == rtm_netlist().rtm_node_from_tdb_node(convert_info.get_new_tdb_node())");
    if (first && use_node_cache(slot_id)) {
        m_cache.add_keeper(slot_id, keeper);
        m_cache.add_wire(slot_id, r);
    }
    RTM_NODE *d = single_fanin_node(keeper);
    // r's old fanin must move to D before the new edge into r is made. In the other order the new
    // edge would move too and close a loop from the keeper back to its own D node.
    nl.move_fanin_edges(r, d);
    const bool with_q = include_q_node(slot_id) || m_tdb_converter->keeper_has_q(entry.get_new_tdb_node());
    RTM_NODE *out = with_q ? single_fanout_node(keeper) : keeper;
    // The routing element's host node: mirrored, else registered under its gid (none when the
    // host netlist was not expanded).
    TDB_NODE *host_r = r->get_tdb_node();
    if (!host_r && nl.get_node_gid(r) != DEV_ILLEGAL_GLOBAL_ID)
        host_r = tdb_netlist()->get_node_for_re_gid(nl.get_node_gid(r));
    // Takes the same step in the host netlist, so that the check can confirm that both chains end
    // at paired nodes.
    TDB_NODE *host_last = with_q ? single_fanout_tdb_node(entry.get_new_tdb_node()) : entry.get_new_tdb_node();
    RTM_CHECK_TEXT(out == nl.rtm_node_from_tdb_node(host_last),
                   "rtm_last_node == rtm_netlist().rtm_node_from_tdb_node(tdb_last_node)");
    const TDB_EDGE *host_edge =
        host_r ? TDB_FANIN_EDGE_GROUP(tdb_netlist(), host_r, host_r->own_fanin_type()).find_edge_with_source(host_last)
               : nullptr;
    // When r is the mirror of the host node, the host edge is mirrored one to one and its ends are
    // checked. Otherwise an edge is made between the engine nodes directly, following the host
    // edge if there is one.
    if (host_r && r->is_mirror() && nl.get_rtm_node_of_tdb_node(host_r->get_id()) == r) {
        RTM_CHECK_TEXT(host_edge != nullptr, "tdb_edge != nullptr");
        RTM_EDGE *e = mirror_edge(host_edge);
        RTM_CHECK_TEXT(nl.get_src_node(e) == out, "re_edge->get_src_node(&rtm_netlist()) == rtm_last_node");
        RTM_CHECK_TEXT(nl.get_dst_node(e) == r, "re_edge->get_dst_node(&rtm_netlist()) == rtm_re_node");
    } else if (host_edge) {
        // The host edge into the routing element's host node: the engine edge reads its delays.
        RTM_EDGE *e = nl.create_edge_in_step_with_tdb_edge(out, r, host_edge);
        ENGINE_TRACE("RTM: created edge %s", rtm_edge_to_string(e, nl).c_str());
    } else {
        // The edge carries -1 as its hop id. A later backward walk in collect_host_endpoints
        // accepts that because the node at its source has a host node.
        RTM_EDGE *e = nl.create_edge(out, r, -1);
        RTM_CHECK_TEXT(e != nullptr, "edge");
        ENGINE_TRACE("RTM: created edge %s", rtm_edge_to_string(e, nl).c_str());
    }
    reconnect_clock_source(keeper, entry);
    entry.set_new_rtm_node(keeper);
}

// Takes the keeper out of the path again. It walks forward from the keeper to the routing element,
// past the Q node if there is one, and gives the element the fanin that D had taken over.
void RTM_NETLIST_HIPI_CONVERTER::restore_re_as_non_reg(HIPI_CONVERT_ENTRY &entry)
{
    RTM_NETLIST &nl = rtm_netlist();
    const int32_t slot_id = entry.get_slot_id();
    RTM_NODE *keeper = keeper_site(entry);
    RTM_CHECK_TEXT(keeper != nullptr && keeper->is_reg(), "rnl_keeper != nullptr && rnl_keeper->is_reg()");
    RTM_NODE *r = single_fanout_node(keeper);
    RTM_CHECK_TEXT(r != nullptr, "rtm_re_node != nullptr");
    // Without host routing elements the host keeper waits for the entry's flush and tells whether
    // it was made with a Q node.
    if (include_q_node(slot_id) || (!RTM_CFG::RTM_NETLIST_EXPAND_TDB_RES && keeper->get_tdb_node() &&
                                    m_tdb_converter->keeper_has_q(keeper->get_tdb_node())))
        r = single_fanout_node(r);
    RTM_NODE *d = single_fanin_node(keeper);
    // r loses its edge from the keeper or Q node first, since deleting after the move would also
    // remove the restored fanin. It also protects r in the cleanup below: without a Q node, r
    // would still be the keeper's fanout and would be deleted with it.
    nl.delete_fanin_edges(r);
    nl.move_fanin_edges(d, r);
    if (use_node_cache(slot_id)) {
        m_cache.add_keeper(slot_id, keeper);
        m_cache.add_wire(slot_id, r);
    } else {
        cleanup_node_with_neighbours(keeper);
    }
    entry.set_new_rtm_node(r);
}

// The register stays where it is, so the clock source is the one connection that can change.
void RTM_NETLIST_HIPI_CONVERTER::convert_reg_to_reg(HIPI_CONVERT_ENTRY &entry)
{
    RTM_CHECK_TEXT(entry.get_was_reg(), "convert_info.get_was_reg()");
    RTM_NODE *keeper = keeper_site(entry);
    RTM_CHECK_TEXT(keeper && keeper->is_reg(), "rnl_keeper_node && rnl_keeper_node->is_reg()");
    reconnect_clock_source(keeper, entry);
    entry.set_new_rtm_node(keeper);
}

// Changes the edge that enters the clock node, not the edge from that node to the keeper. For
// source S, clock node C and keeper K the result is S to C to K, with the edge from C to K
// untouched.
void RTM_NETLIST_HIPI_CONVERTER::reconnect_clock_source(RTM_NODE *keeper, const HIPI_CONVERT_ENTRY &entry)
{
    RTM_NETLIST &nl = rtm_netlist();
    RTM_CHECK_TEXT(keeper != nullptr, "rtm_node != nullptr");
    RTM_CHECK_TEXT(keeper->is_reg(), "rtm_node->is_reg()");
    RTM_CHECK_TEXT(keeper->fanin_edges_size(nl, 0u) == 1,
                   "rtm_node->deprecated_clock_edges_size(&rtm_netlist()) == 1");
    RTM_NODE *clk = nl.get_src_node(*nl.begin_fanin(keeper, 0u));
    const uint32_t kind = clk->is_reg_or_latch() ? 2u : RTM_FANIN_KIND_ALL;
    RTM_EDGE *input = nullptr;
    auto it = nl.begin_fanin(clk, kind);
    if (it != RTM_NETLIST::end_edges()) {
        input = *it;
        RTM_CHECK_TEXT(input != nullptr, "clk_input_edge != nullptr");
    } else {
        // A clock node that get_or_create_keeper has just mirrored may have no input in the engine
        // yet. Its first host fanin edge is then mirrored, to give the code below an edge to
        // redirect.
        TDB_NODE *host_clk = clk->get_tdb_node();
        RTM_CHECK_TEXT(host_clk != nullptr, "tdb_clk_node != nullptr");
        RTM_CHECK_TEXT(host_clk->fanin_edges_size() != 0, "!tdb_clk_node->fanin_edges_empty(tdb_netlist())");
        input = mirror_edge(*host_clk->begin_fanin());
    }
    // An entry without a clock source and a source that has no engine node both end as null and
    // fail the check.
    RTM_NODE *source = entry.get_clock_source() ? nl.get_rtm_node_of_tdb_node(entry.get_clock_source()->get_id())
                                                : nullptr;
    RTM_CHECK_TEXT(source != nullptr, "new_clk_src != nullptr");
    if (nl.get_src_node(input) != source)
        nl.set_edge_src(input, source);
}

// ---------------------------------------------------------------- routing elements without host node

bool RTM_NETLIST_HIPI_CONVERTER::has_host_re_node(int32_t slot_id) const
{
    const RTM_HIPI_SLOT slot = m_hipi_slot_mgr->get_slot_from_slot_id(slot_id);
    const DEV_GLOBAL_ID gid = slot.get_re_gid_safe();
    const RTM_DYGR *dygr = m_hipi_slot_mgr->get_dygr();
    if (!dygr)
        return true;
    // Only a gid that is_hipi accepts and is_hipi_location rejects counts as having no host node.
    // Without a DYGR object, the test above treats every slot as having one.
    return !dygr->is_hipi(gid) || dygr->is_hipi_location(gid);
}

void RTM_NETLIST_HIPI_CONVERTER::hipi_convert_no_tdb_re(HIPI_CONVERT_INFO &info)
{
    GEN_PROFILER profile("RTM", "hipi_convert_no_tdb_re");
    rtm_dbg_print("rtm_netlist_hipi_convert_no_tdb_re (size %lu) [%s]", static_cast<unsigned long>(info.size()),
                  RTM_CFG::RTM_HIPI_CACHE_NODES ? "CACHE NODES" : "FREE NODES");
    // An entry is finished on both sides before the next one starts. The flush comes after the
    // engine conversion because restore_re_as_non_reg may still ask the host keeper whether it had
    // a Q node.
    for (size_t i = 0; i < info.size(); ++i) {
        convert_no_tdb_re(info[i]);
        m_tdb_converter->flush_pending_deletions();
    }
    rtm_dbg_print("rtm_netlist_hipi_convert_no_tdb_re: done");
}

// Has the same five cases as convert, but runs the host conversion first in each. The engine step
// reads the new host node from the entry and mirrors the host edges, so it cannot go first.
void RTM_NETLIST_HIPI_CONVERTER::convert_no_tdb_re(HIPI_CONVERT_ENTRY &entry)
{
    if (RTM_CFG::RTM_HIPI_CONVERT_VERBOSE)
        rtm_dbg_print("   converting %s", entry.to_string(*m_hipi_slot_mgr).c_str());
    if (entry.get_is_reg() && entry.get_was_reg()) {
        m_tdb_converter->convert_reg_to_reg(entry);
        convert_reg_to_reg(entry);
    } else if (entry.get_is_reg() && entry.get_is_ff()) {
        m_tdb_converter->restore_ff_as_reg(entry);
        restore_ff_as_reg(entry);
    } else if (entry.get_is_reg()) {
        if (has_host_re_node(entry.get_slot_id()))
            m_tdb_converter->enable_re_as_reg(entry);
        else
            insert_keeper_at_engine_re(entry);
        enable_re_as_reg(entry);
    } else if (entry.get_is_ff()) {
        m_tdb_converter->bypass_ff_as_non_reg(entry);
        bypass_ff_as_non_reg(entry);
    } else {
        if (has_host_re_node(entry.get_slot_id()))
            m_tdb_converter->restore_re_as_non_reg(entry);
        else
            m_tdb_converter->restore_re_as_non_reg_in_edge(entry);
        restore_re_as_non_reg(entry);
    }
}

// Finds what the host needs to cut its edges at a routing element that has no host node. For A to
// r to B and C, the source is A with the delay from A to r, and the sinks are B and C, each with
// its delay from r. This must run before enable_re_as_reg, which changes the engine path being
// measured.
void RTM_NETLIST_HIPI_CONVERTER::insert_keeper_at_engine_re(HIPI_CONVERT_ENTRY &entry)
{
    RTM_NODE *r = keeper_site(entry);
    RTM_CHECK_TEXT(r != nullptr && !r->is_reg(), "rnl_re_node != nullptr && !rnl_re_node->is_reg()");
    RTM_CHECK_TEXT(MC_MICRO_DELAYS::s_num_corners > 0, "s_num_corners > 0");
    const RTM_PATH_DELAYS start(mc_uniform(0), 0);
    std::vector<RTM_HOST_ENDPOINT> sources, sinks;
    std::vector<int> path;
    // The path list is empty again when the backward walk returns, so the forward walk can reuse
    // it.
    collect_host_endpoints(r, false, start, sources, path);
    RTM_CHECK_TEXT(sources.size() == 1, "src_node_delay_vec.size() == 1");
    collect_host_endpoints(r, true, start, sinks, path);
    RTM_CHECK_TEXT(sinks.size() >= 1, "dst_node_delay_vec.size() >= 1");
    m_tdb_converter->enable_re_as_reg_in_edge(entry, sources.front(), sinks);
    RTM_CHECK_TEXT(entry.get_new_tdb_node() != nullptr, "convert_info.get_new_tdb_node() != nullptr");
}

void RTM_NETLIST_HIPI_CONVERTER::collect_host_endpoints(RTM_NODE *node, bool forward, const RTM_PATH_DELAYS &acc,
                                                        std::vector<RTM_HOST_ENDPOINT> &out, std::vector<int> &path) const
{
    RTM_NETLIST &nl = rtm_netlist();
    // The path is a short run of routing elements without host nodes: a list searched in place.
    if (std::find(path.begin(), path.end(), node->get_id()) != path.end()) {
        RTM_INTERNAL_WARNING("    Hit loop at %s", nl.get_node_name(node).c_str());
        return;
    }
    // A host node ends its branch and is reported with the delay collected so far. This also
    // applies to the start node, which would then be the sole result.
    if (TDB_NODE *host = node->get_tdb_node()) {
        out.push_back({host, acc});
        return;
    }
    // The node is on the path for the walks below it only.
    path.push_back(node->get_id());
    // Removes the node on every way out of the scope. Two branches that meet again at a node are
    // therefore not taken for a loop, and a host node reached by two paths is reported once per
    // path.
    struct LEAVE
    {
        std::vector<int> &path;
        ~LEAVE() { path.pop_back(); }
    } leave{path};
    // The walk edits nothing, so it goes over the node's edges in place.
    for (RTM_EDGE_ITER it = forward ? nl.begin_fanout(node) : nl.begin_own_fanin(node); it != RTM_NETLIST::end_edges();
         ++it) {
        RTM_EDGE *e = *it;
        // Such an edge is not followed, so nothing behind it is reported through this edge.
        if (e->is_added_tpd()) {
            RTM_INTERNAL_WARNING("    Hit 'added_tpd' edge %s", rtm_edge_to_string(e, nl).c_str());
            continue;
        }
        RTM_NODE *next = forward ? nl.get_dst_node(e) : nl.get_src_node(e);
        RTM_CHECK_TEXT(next != nullptr, "next_node");
        // An edge without a hop id is accepted only as the last step, onto a node with a host
        // node.
        RTM_CHECK_TEXT(e->get_re_hop_id() != -1 || next->get_tdb_node() != nullptr,
                       "(rtm_edge->get_re_hop_id() != ZGL::INVALID_ID) || "
                       "(next_node->get_tdb_node(rtm_netlist.get_tdb_netlist()))");
        std::unique_ptr<MC_MICRO_DELAYS> d = nl.get_edge_delays_all_corners(e);
        const RTM_PATH_DELAYS step(*d, e->get_unateness());
        // A fresh copy for each edge keeps sibling branches from adding to one another's delay.
        // Walking backward from r over e2 and then e1, the steps are prepended, so the result
        // reads e1, e2, in the same source-to-sink order as a forward walk.
        RTM_PATH_DELAYS composed = acc;
        if (forward)
            composed.append(step);
        else
            composed.prepend(step);
        collect_host_endpoints(next, forward, composed, out, path);
    }
}
