// Retiming netlist: records, paged storage, lists, lookups, names, delays and building.
#include "netlist/rtm_netlist.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/support/gen/gen_profiler.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "device/rtm_corner_mgr.h"
#include "core/rtm_dbg.h"
#include "netlist/rtm_netlist_dump.h"
#include "device/rtm_dygr.h"

// The separator synthesis puts into the names it makes: a node name whose atom path already holds
// one gets "~_" before the location part, any other "~".
static constexpr char RTM_SYN_SEPARATOR = '~';

// ---------------------------------------------------------------- paged store

template <class T> int RTM_PAGED_STORE<T>::allocate()
{
    int id;
    // The lowest free id is reused first, which keeps ids dense; the store grows only when no hole
    // is left.
    if (!m_free.empty()) {
        id = *m_free.begin();
        m_free.erase(m_free.begin());
    } else {
        id = m_size++;
    }
    size_t page = static_cast<size_t>(id) >> PAGE_SHIFT;
    if (page >= m_pages.size())
        m_pages.resize(page + 1);
    // Growing the page table can leave empty entries, so a page is made when its first id is used.
    // Records sit in pages of their own, and adding pages does not move them.
    if (!m_pages[page]) {
        m_pages[page] = std::make_unique<std::array<T, PAGE_SIZE>>();
        // A new page is reset so that its records pass the unused test below, just like released
        // ones.
        for (auto &r : *m_pages[page])
            r.reset();
    }
    T *rec = slot(id);
    // A record handed out must be blank; an id still set here means the slot is in use. The caller
    // has to write the id next.
    if (rec->get_debug_id() != -1)
        MSG_INTERNAL_ERROR::report("val.get_debug_id() == TDB_ILLEGAL_ID", "RTM", __FILE__, __LINE__);
    return id;
}

template <class T> void RTM_PAGED_STORE<T>::release(int id)
{
    slot(id)->reset();
    // Releasing the top id shrinks the store and takes along the free ids that are now on top.
    // With size 5 and free ids 2 and 3, releasing 4 gives size 4, then 3, then 2, and the free set
    // ends empty.
    if (id == m_size - 1) {
        --m_size;
        while (!m_free.empty() && *m_free.rbegin() == m_size - 1) {
            int top = *m_free.rbegin();
            m_free.erase(std::prev(m_free.end()));
            slot(top)->reset();
            --m_size;
        }
        if (m_size < 0)
            MSG_INTERNAL_ERROR::report("m_size >= 0", "RTM", __FILE__, __LINE__);
    } else {
        // A hole below the top stays in the set until it is reused or the top comes down to it.
        m_free.insert(id);
    }
}

// The member templates are defined in this source file, so each record type needs its own
// instantiation here for other sources to link.
template class RTM_PAGED_STORE<RTM_NODE>;
template class RTM_PAGED_STORE<RTM_EDGE>;

// ---------------------------------------------------------------- iteration

RTM_EDGE *RTM_EDGE_ITER::operator*() const { return m_id == -1 ? nullptr : m_netlist->get_rtm_edge(m_id); }

RTM_EDGE_ITER &RTM_EDGE_ITER::operator++()
{
    // Advancing an iterator at the end leaves it there.
    if (m_id == -1)
        return *this;
    const RTM_EDGE *e = m_netlist->get_rtm_edge(m_id);
    RTM_ASSERT(e != nullptr);
    if (!m_fanin) {
        m_id = e->get_next_fanout_id();
    } else {
        m_id = e->get_next_fanin_id();
        // The fan-in list is sorted by kind, so the first edge of another kind ends the range; no
        // later edge can match.
        if (m_id != -1 && m_kind != RTM_FANIN_KIND_ALL && m_netlist->get_rtm_edge(m_id)->get_fanin_kind() != m_kind)
            m_id = -1;
    }
    return *this;
}

// The last iterator must be reachable from the first, since stepping past the end stays at the end
// and the loop would not finish.
int rtm_edge_iter_distance(RTM_EDGE_ITER first, RTM_EDGE_ITER last)
{
    int n = 0;
    for (; first != last; ++first)
        ++n;
    return n;
}

void rtm_edge_vector_insert_range(std::vector<RTM_EDGE *> &out, RTM_EDGE_ITER first, RTM_EDGE_ITER last)
{
    for (; first != last; ++first)
        out.push_back(*first);
}

std::vector<RTM_EDGE *> rtm_edge_range_to_vector(RTM_EDGE_ITER first, RTM_EDGE_ITER last)
{
    std::vector<RTM_EDGE *> out;
    rtm_edge_vector_insert_range(out, first, last);
    return out;
}

// Looks only at the node's own fan-in kind, while fanin_edges_size counts the kind it is given.
bool RTM_NODE::fanin_edges_empty(const RTM_NETLIST &nl) const { return nl.begin_own_fanin(this).at_end(); }

size_t RTM_NODE::fanin_edges_size(const RTM_NETLIST &nl, uint32_t kind) const
{
    return static_cast<size_t>(rtm_edge_iter_distance(nl.begin_fanin(this, kind), RTM_NETLIST::end_edges()));
}

// ---------------------------------------------------------------- netlist: storage and lists

RTM_NETLIST::RTM_NETLIST(RTM_CORNER_MGR *corner_mgr, const RTM_DYGR *dygr)
    : m_corner_mgr(corner_mgr), m_dygr(dygr), m_tdb_callback(std::make_unique<RTM_NETLIST_TDB_CALLBACK>(this))
{
    rtm_dbg_print("RTM_NETLIST::RTM_NETLIST()");
}

RTM_NETLIST::~RTM_NETLIST()
{
    // The callback was made with a pointer to this netlist, so it goes first, while the rest is
    // still whole.
    m_tdb_callback.reset();
    // The map holds raw pointers that the netlist owns; they are also deleted in clear_all and
    // erase_edge_delays.
    for (auto &kv : m_rtm_edge_delays)
        delete kv.second;
}

void RTM_NETLIST::report_node_id_error()
{
    MSG_INTERNAL_ERROR::report("rtm_node_id >= 0 && rtm_node_id < m_rtm_nodes.size()", "RTM", __FILE__, __LINE__);
    // Ends the process even if the report returns, so no caller goes on with a bad id.
    std::abort();
}

void RTM_NETLIST::report_edge_id_error()
{
    MSG_INTERNAL_ERROR::report("rtm_edge_id >= 0 && rtm_edge_id < m_rtm_edges.size()", "RTM", __FILE__, __LINE__);
    std::abort();
}

RTM_NODE *RTM_NETLIST::allocate_node_record()
{
    int id = m_rtm_nodes.allocate();
    RTM_NODE *n = m_rtm_nodes.slot(id);
    // Marks the record as used; allocate insists on a blank one, so the id must be written before
    // anything else works with it.
    n->m_id = id;
    return n;
}

RTM_EDGE *RTM_NETLIST::allocate_edge_record()
{
    int id = m_rtm_edges.allocate();
    RTM_EDGE *e = m_rtm_edges.slot(id);
    e->m_id = id;
    return e;
}

// Gives back the record only. The caller must first unlink its edges and clear the map entries
// that name this id, because the id will be handed out again.
void RTM_NETLIST::free_node_record(RTM_NODE_ID id) { m_rtm_nodes.release(id); }
// Here too, list links, delays and map entries are left to the caller and must be gone before the
// id is reused.
void RTM_NETLIST::free_edge_record(RTM_EDGE_ID id) { m_rtm_edges.release(id); }

// Keeps the list sorted by fan-in kind, which begin_fanin and the iterator rely on. The new edge
// goes in front of its equals: adding kind 1 to kinds 0, 1, 1 gives 0, new, 1, 1. The kind must
// therefore be set before the call.
void RTM_NETLIST::link_fanin_edge(RTM_NODE *node, RTM_EDGE *edge)
{
    RTM_ASSERT(edge != 0);
    const uint32_t kind = edge->get_fanin_kind();
    RTM_EDGE *last = nullptr;
    RTM_EDGE_ID cur = node->m_first_fanin;
    while (cur != -1) {
        RTM_EDGE *e = get_rtm_edge(cur);
        if (e->get_fanin_kind() >= kind)
            break;
        last = e;
        cur = e->m_next_fanin;
    }
    edge->m_next_fanin = cur;
    if (cur != -1)
        get_rtm_edge(cur)->m_prev_fanin = edge->m_id;
    // With no edge of a smaller kind in front, the new edge becomes the head of the list.
    if (last) {
        last->m_next_fanin = edge->m_id;
        edge->m_prev_fanin = last->m_id;
    } else {
        node->m_first_fanin = edge->m_id;
        edge->m_prev_fanin = -1;
    }
}

// Inserts at the head in constant time, so fan-out edges are walked newest first; kind plays no
// part in this list.
void RTM_NETLIST::link_fanout_edge(RTM_NODE *node, RTM_EDGE *edge)
{
    RTM_ASSERT(edge != 0);
    edge->m_next_fanout = node->m_first_fanout;
    edge->m_prev_fanout = -1;
    if (node->m_first_fanout != -1)
        get_rtm_edge(node->m_first_fanout)->m_prev_fanout = edge->m_id;
    node->m_first_fanout = edge->m_id;
}

void RTM_NETLIST::unlink_fanin_edge(RTM_NODE *node, RTM_EDGE *edge)
{
    // Null arguments and an empty list are ignored, but an edge that sits in another node's list
    // is not detected.
    if (!edge || !node || node->m_first_fanin == -1)
        return;
    if (node->m_first_fanin == edge->m_id)
        node->m_first_fanin = edge->m_next_fanin;
    if (edge->m_prev_fanin != -1)
        get_rtm_edge(edge->m_prev_fanin)->m_next_fanin = edge->m_next_fanin;
    if (edge->m_next_fanin != -1)
        get_rtm_edge(edge->m_next_fanin)->m_prev_fanin = edge->m_prev_fanin;
    // The neighbours' ids are needed above, so they are cleared last; the edge can then be linked
    // again.
    edge->m_next_fanin = edge->m_prev_fanin = -1;
}

// Mirrors unlink_fanin_edge on the fan-out links; the two lists are independent, so removing an
// edge completely takes both calls.
void RTM_NETLIST::unlink_fanout_edge(RTM_NODE *node, RTM_EDGE *edge)
{
    if (!edge || !node || node->m_first_fanout == -1)
        return;
    if (node->m_first_fanout == edge->m_id)
        node->m_first_fanout = edge->m_next_fanout;
    if (edge->m_prev_fanout != -1)
        get_rtm_edge(edge->m_prev_fanout)->m_next_fanout = edge->m_next_fanout;
    if (edge->m_next_fanout != -1)
        get_rtm_edge(edge->m_next_fanout)->m_prev_fanout = edge->m_prev_fanout;
    edge->m_next_fanout = edge->m_prev_fanout = -1;
}

RTM_EDGE_ITER RTM_NETLIST::begin_fanin(const RTM_NODE *node, uint32_t kind) const
{
    RTM_EDGE_ID id = node->m_first_fanin;
    if (kind != RTM_FANIN_KIND_ALL) {
        while (id != -1) {
            const RTM_EDGE *e = get_rtm_edge(id);
            uint32_t k = e->get_fanin_kind();
            if (k == kind)
                break;
            // Smaller kinds are skipped, and a larger one proves the kind is absent. For kinds 0,
            // 2, 2 and a request for 1, the 0 is passed and the 2 ends the search.
            id = k > kind ? -1 : e->m_next_fanin;
        }
    }
    return RTM_EDGE_ITER(this, id, kind, true);
}

// ---------------------------------------------------------------- lookups

RTM_NODE *RTM_NETLIST::get_rtm_node_of_tdb_node(TDB_NODE_ID_TYPE id) const
{
    // An id past the end of the table is a host node made after the last resize and has no engine
    // node yet, so it gives null like an entry of -1.
    if (id < 0 || static_cast<size_t>(id) >= m_tdb_node_to_rtm_node.size() || m_tdb_node_to_rtm_node[id] == -1)
        return nullptr;
    return get_rtm_node(m_tdb_node_to_rtm_node[id]);
}

RTM_EDGE *RTM_NETLIST::get_rtm_edge_of_tdb_edge(TDB_EDGE_ID_TYPE id) const
{
    if (id < 0 || static_cast<size_t>(id) >= m_tdb_edge_to_rtm_edge.size() || m_tdb_edge_to_rtm_edge[id] == -1)
        return nullptr;
    return get_rtm_edge(m_tdb_edge_to_rtm_edge[id]);
}

// Gives the engine node that held this host id before create_node mapped the id to a newer node,
// or -1 if the id was not reused.
RTM_NODE_ID RTM_NETLIST::get_reused_tdb_node_mapping(TDB_NODE_ID_TYPE id) const
{
    auto it = m_reused_tdb_node_mappings.find(static_cast<uint32_t>(id));
    return it == m_reused_tdb_node_mappings.end() ? -1 : it->second;
}

RTM_EDGE_ID RTM_NETLIST::get_reused_tdb_edge_mapping(TDB_EDGE_ID_TYPE id) const
{
    auto it = m_reused_tdb_edge_mappings.find(static_cast<uint32_t>(id));
    return it == m_reused_tdb_edge_mappings.end() ? -1 : it->second;
}

// Tries the direct table, then the routing element's gid. Only a null argument gives null; a host
// node that neither way finds is an internal error.
RTM_NODE *RTM_NETLIST::rtm_node_from_tdb_node(const TDB_NODE *tdb_node) const
{
    if (!tdb_node)
        return nullptr;
    RTM_ASSERT(m_tdb_netlist != nullptr);
    if (RTM_NODE *n = get_rtm_node_of_tdb_node(tdb_node->get_id()))
        return n;
    DEV_GLOBAL_ID gid = m_tdb_netlist->get_re_gid_for_node(tdb_node);
    RTM_ASSERT(gid != DEV_ILLEGAL_GLOBAL_ID);
    RTM_NODE *rtm_node = rtm_node_from_gid(gid);
    RTM_ASSERT(rtm_node != nullptr);
    return rtm_node;
}

TDB_NODE *RTM_NETLIST::tdb_node_from_rtm_node(const RTM_NODE *rtm_node) const
{
    if (!rtm_node)
        return nullptr;
    // A mirror node carries its host pointer itself; other nodes have to be found through their
    // gid.
    if (rtm_node->is_mirror())
        return rtm_node->get_tdb_node();
    RTM_ASSERT(m_tdb_netlist != nullptr);
    DEV_GLOBAL_ID gid = get_node_gid(rtm_node);
    RTM_ASSERT(gid != DEV_ILLEGAL_GLOBAL_ID);
    TDB_NODE *tdb_node = m_tdb_netlist->get_node_for_re_gid(gid);
    RTM_ASSERT(tdb_node != nullptr);
    return tdb_node;
}

RTM_EDGE *RTM_NETLIST::rtm_edge_from_tdb_edge(const TDB_EDGE *tdb_edge) const
{
    if (!tdb_edge)
        return nullptr;
    if (RTM_EDGE *e = get_rtm_edge_of_tdb_edge(tdb_edge->get_id()))
        return e;
    RTM_NODE *src = rtm_node_from_tdb_node(tdb_edge->get_src_node());
    RTM_NODE *dst = rtm_node_from_tdb_node(tdb_edge->get_dst_node());
    // No direct entry, so the edge is looked for by its two ends in the destination's own fan-in.
    RTM_EDGE *rtm_edge = src && dst ? find_fanin_edge(dst, src) : nullptr;
    // A miss is accepted for clock edges and for asynchronous or combinational edges into a
    // register or latch, which the search by own fan-in kind may not cover. Any other miss is an
    // error.
    RTM_ASSERT((rtm_edge != nullptr) || (tdb_edge->get_fanin_type() == TDB_EDGE_FANIN_TYPE_CLOCK) ||
               (tdb_edge->get_dst_node()->is_reg_or_latch() &&
                (tdb_edge->get_fanin_type() == TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB)));
    return rtm_edge;
}

TDB_EDGE *RTM_NETLIST::get_tdb_edge_if_mirrored(const RTM_EDGE *rtm_edge) const
{
    // m_tdb_or_hop holds a host edge id only in a mirror edge; in the others it is a routing hop
    // id and must not be used for this lookup.
    if (!rtm_edge || !rtm_edge->is_mirror() || rtm_edge->m_tdb_or_hop == -1 || !m_tdb_netlist)
        return nullptr;
    return m_tdb_netlist->get_live_edge(rtm_edge->m_tdb_or_hop);
}

// Unlike get_tdb_edge_if_mirrored, this must find an edge: without a mirror it translates both
// ends and searches the host destination's fan-in.
TDB_EDGE *RTM_NETLIST::tdb_edge_from_rtm_edge(const RTM_EDGE *rtm_edge) const
{
    if (!rtm_edge)
        return nullptr;
    if (TDB_EDGE *e = get_tdb_edge_if_mirrored(rtm_edge))
        return e;
    TDB_NODE *src = tdb_node_from_rtm_node(get_src_node(rtm_edge));
    TDB_NODE *dst = tdb_node_from_rtm_node(get_dst_node(rtm_edge));
    TDB_EDGE *tdb_edge = nullptr;
    if (src && dst)
        tdb_edge = TDB_FANIN_EDGE_GROUP(m_tdb_netlist, dst, dst->own_fanin_type()).find_edge_with_source(src);
    RTM_ASSERT(tdb_edge != nullptr);
    return tdb_edge;
}

// Covers edges taken in after building through gids. They are not mirrors, so their host edge is
// known only from this map.
TDB_EDGE *RTM_NETLIST::get_added_edge_tdb_edge(const RTM_EDGE *rtm_edge) const
{
    if (!rtm_edge || !m_tdb_netlist)
        return nullptr;
    auto it = m_added_edge_to_tdb_edge.find(static_cast<uint32_t>(rtm_edge->m_id));
    return it == m_added_edge_to_tdb_edge.end() ? nullptr : m_tdb_netlist->get_live_edge(it->second);
}

RTM_EDGE *RTM_NETLIST::get_rtm_edge_of_added_tdb_edge(TDB_EDGE_ID_TYPE id) const
{
    auto it = m_added_tdb_edge_to_rtm_edge.find(static_cast<uint32_t>(id));
    return it == m_added_tdb_edge_to_rtm_edge.end() ? nullptr : get_rtm_edge(it->second);
}

RTM_NODE *RTM_NETLIST::rtm_node_from_gid(DEV_GLOBAL_ID gid) const
{
    // Keys are gids in the engine's own form; a host gid must be converted first, as create_node
    // does when it inserts.
    auto it = m_gid_to_rtm_node_id.find(static_cast<uint32_t>(rtm_gid_from_host(gid)));
    return it == m_gid_to_rtm_node_id.end() ? nullptr : get_rtm_node(it->second);
}

DEV_GLOBAL_ID RTM_NETLIST::get_node_gid(const RTM_NODE *node) const
{
    // A mirror node stores a host pointer instead of a gid, so its gid, if it has one, comes from
    // the side map.
    if (!node->is_mirror() && node->get_gid() != -1)
        return rtm_gid_to_host(node->get_gid());
    auto it = m_rtm_node_id_to_other_hipi_gid.find(static_cast<uint32_t>(node->m_id));
    return it == m_rtm_node_id_to_other_hipi_gid.end() ? DEV_ILLEGAL_GLOBAL_ID : rtm_gid_to_host(it->second);
}

RTM_NODE *RTM_NETLIST::rtm_node_from_oterm(const CDB_ATOM_OTERM *oterm) const
{
    // Uses the direct table only and does not fall back to the gid as rtm_node_from_tdb_node does,
    // so a miss gives null and not an error.
    TDB_NODE *n = m_tdb_netlist ? m_tdb_netlist->get_tdb_node_from_oterm(oterm) : nullptr;
    return n ? get_rtm_node_of_tdb_node(n->get_id()) : nullptr;
}

RTM_NODE *RTM_NETLIST::rtm_node_from_iterm(const CDB_ATOM_ITERM *iterm) const
{
    TDB_NODE *n = m_tdb_netlist ? m_tdb_netlist->get_tdb_node_from_iterm(iterm) : nullptr;
    return n ? get_rtm_node_of_tdb_node(n->get_id()) : nullptr;
}

CDB_ATOM_NODE *RTM_NETLIST::get_node_atom(const RTM_NODE *node) const
{
    if (!node)
        return nullptr;
    if (node->is_mirror())
        return tdb_get_atom_from_node(node->get_tdb_node(), m_tdb_netlist);
    if (!m_tdb_netlist)
        return nullptr;
    // The atom id saved by create_node serves as the host cell id here.
    const TDB_NETLIST_CELL *cell = m_tdb_netlist->get_cell_from_cell_id(static_cast<TDB_CELL_ID_TYPE>(node->get_atom_id()));
    return cell ? cell->get_info().get_atom() : nullptr;
}

RTM_EDGE *RTM_NETLIST::find_edge(const RTM_NODE *src, const RTM_NODE *dst) const
{
    RTM_EDGE *last_scc = nullptr;
    for (auto it = begin_fanout(src); !it.at_end(); ++it) {
        RTM_EDGE *e = *it;
        if (e->m_dst != dst->m_id)
            continue;
        // Parallel edges may join the same two nodes, and one that is not SCC is preferred. An SCC
        // edge is returned only if the walk finds nothing else, and then it is the last one seen.
        if (!e->is_scc())
            return e;
        last_scc = e;
    }
    return last_scc;
}

// Gives find_edge's answer from the other end, limited to the destination's own fan-in kind, so an
// edge of another kind is not found.
RTM_EDGE *RTM_NETLIST::find_fanin_edge(const RTM_NODE *dst, const RTM_NODE *src) const
{
    RTM_EDGE *last_scc = nullptr;
    for (auto it = begin_own_fanin(dst); !it.at_end(); ++it) {
        RTM_EDGE *e = *it;
        if (e->m_src != src->m_id)
            continue;
        if (!e->is_scc())
            return e;
        last_scc = e;
    }
    return last_scc;
}

bool rtm_node_has_scc_edge(const RTM_NODE *node, const RTM_NETLIST &nl)
{
    for (auto it = nl.begin_fanout(node); !it.at_end(); ++it)
        if ((*it)->is_scc())
            return true;
    // Only the own fan-in kind is searched; an SCC edge of another kind does not count.
    for (auto it = nl.begin_own_fanin(node); !it.at_end(); ++it)
        if ((*it)->is_scc())
            return true;
    return false;
}

// The same question asked of the host node, read from the host's edge flags.
bool tdb_node_has_scc_edge(const TDB_NODE *node)
{
    for (auto it = node->begin_fanout(); it != node->end_fanout(); ++it)
        if ((*it)->get_flags() & TDB_EDGE_FLAG_SCC)
            return true;
    for (auto it = node->begin_fanin(node->own_fanin_type()); it != node->end_fanin(); ++it)
        if ((*it)->get_flags() & TDB_EDGE_FLAG_SCC)
            return true;
    return false;
}

// ---------------------------------------------------------------- names and texts

void RTM_NETLIST::append_node_name(const RTM_NODE *node, std::string &out) const
{
    if (node->is_mirror()) {
        TDB_NODE *tdb = tdb_node_from_rtm_node(node);
        RTM_CHECK_TEXT(tdb != nullptr, "rtm_netlist->tdb_node_from_rtm_node(this) != nullptr");
        std::string s;
        tdb->get_string_name(m_tdb_netlist, s, 0);
        out += s;
        return;
    }
    // A free record has no atom to ask for, so it goes straight to the numbered name.
    const CDB_ATOM_NODE *atom = node->is_free() ? nullptr : get_node_atom(node);
    if (!atom) {
        // Node 17 without an atom prints as "rtm_node:17".
        out += "rtm_node:" + std::to_string(node->m_id);
        return;
    }
    std::string path = atom->get_string_hpath();
    out += path;
    // Path "a|b" becomes "a|b~" plus the location, and "a|b~x" becomes "a|b~x~_" plus the
    // location.
    out += path.find(RTM_SYN_SEPARATOR) == std::string::npos ? "~" : "~_";
    if (m_dygr)
        m_dygr->append_location_name(rtm_gid_to_host(node->get_gid()), out);
}

std::string RTM_NETLIST::get_node_name(const RTM_NODE *node) const
{
    std::string s;
    append_node_name(node, s);
    return s;
}

std::string rtm_edge_flags_to_string(uint32_t flags)
{
    static const struct {
        uint32_t bit;
        const char *name;
    } names[] = {{RTM_EDGE_FLAG_CUT, "cut"},
                 {RTM_EDGE_FLAG_ADDED_TPD, "added_tpd"},
                 {RTM_EDGE_FLAG_TRACK_SLACK_RATIO, "track_slack_ratio"},
                 {RTM_EDGE_FLAG_CUT_BY_STA, "cut_by_sta"},
                 {RTM_EDGE_FLAG_SCC, "scc"},
                 {RTM_EDGE_FLAG_SCC_ENTRY, "scc_entry"},
                 {RTM_EDGE_FLAG_SCC_EXIT, "scc_exit"}};
    std::string out;
    // Starts with the host bits and drops each one that is named; what is left prints as a decimal
    // number. Cut and scc together give "cut,scc".
    uint32_t rest = flags & RTM_EDGE_HOST_FLAG_MASK;
    for (const auto &n : names) {
        if (flags & n.bit) {
            if (!out.empty())
                out += ",";
            out += n.name;
        }
        rest &= ~n.bit;
    }
    if (rest) {
        if (!out.empty())
            out += ",";
        out += std::to_string(rest);
    }
    return out;
}

std::string rtm_edge_to_string(const RTM_EDGE *edge, const RTM_NETLIST &nl)
{
    // Null edges and null ends are printed as text, so this can be called while reporting an error
    // on a half-linked edge.
    if (!edge)
        return "<null>";
    RTM_NODE *src = nl.get_src_node(edge), *dst = nl.get_dst_node(edge);
    return std::to_string(edge->get_id()) + ": " + (src ? nl.get_node_name(src) : std::string("<null>")) + " => " +
           (dst ? nl.get_node_name(dst) : std::string("<null>"));
}

std::string tdb_edge_to_string(const TDB_EDGE *edge, const TDB_NETLIST *nl)
{
    if (!edge)
        return "<null>";
    std::string s, d;
    TDB_NODE *src = edge->get_src_node(), *dst = edge->get_dst_node();
    if (src)
        src->get_string_name(nl, s, 0);
    else
        s = "<null>";
    if (dst)
        dst->get_string_name(nl, d, 0);
    else
        d = "<null>";
    return std::to_string(edge->get_id()) + ": " + s + " => " + d;
}

// ---------------------------------------------------------------- delays

namespace {

const TDB_CORNER *corner_for(const RTM_NETLIST &nl, int i)
{
    // Without a corner manager the index is ignored and the host's current corner is used.
    if (RTM_CORNER_MGR *cm = nl.get_rtm_corner_mgr())
        return cm->get_corner(i);
    return nl.get_tdb_netlist()->get_corner_manager().get_current_internal_corner();
}

// Seconds to integer picoseconds, half away from zero; the no-delay marker stays "no delay".
int32_t hop_seconds_to_ps(float x)
{
    // The marker is recognized by its exact bits, before any arithmetic could change it.
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    if (bits == 0xff61b1e6u)
        return RTM_INVALID_DELAY;
    const float ps_per_second = 1e12f;
    // Computed in double, then truncated after adding a half: 2.6e-12 s gives 2.6, then 3.1, then
    // 3, and -2.6e-12 s gives -3.
    double v = static_cast<double>(x) * static_cast<double>(ps_per_second);
    return static_cast<int32_t>(std::trunc(x >= 0 ? v + 0.5 : v - 0.5));
}

int32_t choose(int32_t a, int32_t b, int maxmin)
{
    // A missing delay gives way to the other one instead of taking part in the comparison; only
    // two missing delays give a missing result.
    if (a == RTM_INVALID_DELAY)
        return b;
    if (b == RTM_INVALID_DELAY)
        return a;
    return maxmin == 0 ? std::max(a, b) : std::min(a, b);
}

} // namespace

void RTM_NETLIST::get_edge_4_delays(const RTM_EDGE *edge, int32_t &d1, int32_t &d2, int32_t &d3, int32_t &d4,
                                    int i) const
{
    // The sources are tried in a fixed order: mirrored host edge, host edge of an added edge, the
    // engine's own table, zero, and last the routing hop.
    const TDB_EDGE *host = get_tdb_edge_if_mirrored(edge);
    if (!host)
        host = get_added_edge_tdb_edge(edge);
    if (host) {
        host->get_4_delays(d1, d2, d3, d4, corner_for(*this, i));
        return;
    }
    RTM_CHECK_TEXT(get_rtm_corner_mgr(), "rtm_netlist->get_rtm_corner_mgr()");
    // Delays stored for the edge override those of its hop, so allocate_edge_delays changes the
    // answer at once.
    auto it = m_rtm_edge_delays.find(static_cast<uint32_t>(edge->m_id));
    if (it != m_rtm_edge_delays.end()) {
        it->second->get(i, d1, d2, d3, d4);
        return;
    }
    // An edge with neither a host edge, stored delays nor a hop costs nothing.
    if (edge->is_mirror() || edge->m_tdb_or_hop == -1) {
        d1 = d2 = d3 = d4 = 0;
        return;
    }
    const TDB_RE_HOP_MANAGER &mgr = m_tdb_netlist->get_re_hop_manager();
    const TDB_RE_HOP_ID hop = edge->m_tdb_or_hop;
    const TDB_RE_HOP_ID parent_id = mgr.get_parent(hop);
    RTM_CHECK_TEXT(parent_id != -1, "parent_id != ZGL::INVALID_ID");
    const TDB_RE_HOP_DELAYS &delays = m_tdb_netlist->get_re_hop_delays(m_corner_mgr->get_corner(i));
    const TDB_RE_HOP &rec = delays.get_re_hop(mgr, hop);
    std::array<float, 4> v = rec.m_delays;
    // The position in the tree decides what the edge carries. For a chain root, A, B, C: hop A
    // gets its own delays plus the root's, B gets the partial sum from the root, and C gets its
    // own delays only.
    const TDB_RE_HOP_ID grandparent_id = mgr.get_parent(parent_id);
    if (grandparent_id != -1 && mgr.get_parent(grandparent_id) == -1) {
        // The first chain edge after the net's first routing element: it carries everything from
        // the root down to its hop (the edge from the driver carries nothing), as on the host.
        v = delays.get_partial_sum(mgr, hop);
    } else if (grandparent_id == -1) {
        // The parent is the root of the tree: fold the root's delays into this first hop.
        std::array<float, 4> root = delays.get_re_hop(mgr, parent_id).m_delays;
        // An inverting hop exchanges the root's values within each pair before adding: 10, 20, 8,
        // 16 are added as 20, 10, 16, 8.
        if (rec.is_inverting()) {
            std::swap(root[0], root[1]);
            std::swap(root[2], root[3]);
        }
        for (int k = 0; k < 4; ++k)
            v[k] = v[k] + root[k];
    }
    // The hop's array is not in the order of the outputs: its second value goes to d3 and its
    // third to d2.
    d1 = hop_seconds_to_ps(v[0]);
    d3 = hop_seconds_to_ps(v[1]);
    d2 = hop_seconds_to_ps(v[2]);
    d4 = hop_seconds_to_ps(v[3]);
}

int32_t RTM_NETLIST::get_edge_delay(const RTM_EDGE *edge, int maxmin, int delay_edge, int i) const
{
    const TDB_EDGE *host = get_tdb_edge_if_mirrored(edge);
    if (!host)
        host = get_added_edge_tdb_edge(edge);
    // The host picks the value itself when it knows the edge; only the other edges are reduced
    // from four delays here.
    if (host)
        return host->get_delay(static_cast<TDB_MAXMIN>(maxmin), static_cast<TDB_DELAY_EDGE>(delay_edge),
                               corner_for(*this, i));
    int32_t d1, d2, d3, d4;
    get_edge_4_delays(edge, d1, d2, d3, d4, i);
    // Chooses the pair d1, d2 or d3, d4, or both. With 100, 80, 120, 90, delay edge 2 gives 120
    // for maxmin 0 and 80 for maxmin 1.
    switch (delay_edge) {
    case 0:
    case 3:
    case 5:
        return choose(d1, d2, maxmin);
    case 1:
    case 4:
    case 6:
        return choose(d3, d4, maxmin);
    case 2:
        return choose(choose(d3, d4, maxmin), choose(d1, d2, maxmin), maxmin);
    default:
        RTM_INTERNAL_ERROR("Unexpected edge");
        return RTM_INVALID_DELAY;
    }
}

void RTM_NETLIST::set_edge_4_delays(RTM_EDGE_ID edge_id, int32_t d1, int32_t d2, int32_t d3, int32_t d4, int i)
{
    auto it = m_rtm_edge_delays.find(static_cast<uint32_t>(edge_id));
    MC_MICRO_DELAYS *mc_delays = it == m_rtm_edge_delays.end() ? nullptr : it->second;
    // allocate_edge_delays must have run for this edge; setting does not create the entry.
    RTM_ASSERT(mc_delays != nullptr);
    RTM_CHECK_TEXT(static_cast<uint64_t>(i) < MC_MICRO_DELAYS::s_num_corners, "index < s_num_corners");
    mc_delays->set(i, d1, d2, d3, d4);
}

std::unique_ptr<MC_MICRO_DELAYS> RTM_NETLIST::get_edge_delays_all_corners(const RTM_EDGE *edge) const
{
    RTM_ASSERT(MC_MICRO_DELAYS::s_num_corners > 0);
    auto out = std::make_unique<MC_MICRO_DELAYS>();
    // Without a corner manager only corner 0 is filled, and that works only for edges that have a
    // host edge, since get_edge_4_delays requires the manager for all others.
    const int n = m_corner_mgr ? m_corner_mgr->get_num_corners() : 1;
    for (int i = 0; i < n; ++i) {
        RTM_CHECK_TEXT(static_cast<uint64_t>(i) < MC_MICRO_DELAYS::s_num_corners, "index < s_num_corners");
        int32_t d1, d2, d3, d4;
        get_edge_4_delays(edge, d1, d2, d3, d4, i);
        out->set(i, d1, d2, d3, d4);
    }
    return out;
}

void RTM_NETLIST::allocate_edge_delays(RTM_EDGE_ID edge_id)
{
    // A second allocation would overwrite the only pointer to the first block, so it is reported
    // as an error.
    if (m_rtm_edge_delays.contains(static_cast<uint32_t>(edge_id)))
        RTM_INTERNAL_ERROR("Trying to allocate delays but already present: %s",
                           rtm_edge_to_string(get_rtm_edge(edge_id), *this).c_str());
    RTM_ASSERT(MC_MICRO_DELAYS::s_num_corners > 0);
    // All corners start at zero, and that is what the edge reports until set_edge_4_delays fills
    // them.
    m_rtm_edge_delays.insert(static_cast<uint32_t>(edge_id), new MC_MICRO_DELAYS(MICRO_DELAY(0)));
}

void RTM_NETLIST::erase_edge_delays(RTM_EDGE_ID edge_id)
{
    auto it = m_rtm_edge_delays.find(static_cast<uint32_t>(edge_id));
    if (it == m_rtm_edge_delays.end())
        return;
    // Freed before the map entry goes, as the entry holds the only pointer. An edge without stored
    // delays has already returned.
    delete it->second;
    m_rtm_edge_delays.erase(static_cast<uint32_t>(edge_id));
}

// ---------------------------------------------------------------- building

RTM_NODE *RTM_NETLIST::create_node(TDB_NODE *tdb_node, const CDB_ATOM_NODE *atom, DEV_GLOBAL_ID gid)
{
    RTM_NODE *n = allocate_node_record();
    if (tdb_node) {
        n->m_u.tdb_node = tdb_node;
        // The extra bits belong to the engine, so they are masked out of the host's flags before
        // the mirror bit is set.
        n->m_flags = (tdb_node->get_flags() & ~RTM_NODE_FLAGS_EXTRA) | RTM_NODE_FLAG_MIRROR;
        const TDB_NODE_ID_TYPE tid = tdb_node->get_id();
        n->m_tdb_id = tid;
        if (static_cast<size_t>(tid) >= m_tdb_node_to_rtm_node.size())
            m_tdb_node_to_rtm_node.resize(tid + 1, -1);
        // The host may give an old id to a new node. The earlier engine node is kept in the reuse
        // map before the table entry is overwritten, and the assertion allows just one such reuse
        // per id.
        if (m_tdb_node_to_rtm_node[tid] != -1) {
            RTM_ASSERT(!m_reused_tdb_node_mappings.contains(static_cast<uint32_t>(tid)) &&
                       "!m_reused_tdb_node_mappings.exists(tdb_node_id)");
            m_reused_tdb_node_mappings.insert(static_cast<uint32_t>(tid), m_tdb_node_to_rtm_node[tid]);
        }
        m_tdb_node_to_rtm_node[tid] = n->m_id;
    } else {
        // Without an atom the id is stored as 0.
        n->m_u.ag.atom_id = atom ? atom->get_id() : 0u;
        n->m_u.ag.gid = rtm_gid_from_host(gid);
        n->m_flags = 0;
    }
    if (gid != DEV_ILLEGAL_GLOBAL_ID) {
        const uint32_t key = static_cast<uint32_t>(rtm_gid_from_host(gid));
        // A gid names at most one engine node, or rtm_node_from_gid would be ambiguous.
        RTM_CHECK_TEXT(!m_gid_to_rtm_node_id.contains(key), "!m_gid_to_rtm_node_id.exists(gid)");
        m_gid_to_rtm_node_id.insert(key, n->m_id);
    }
    return n;
}

RTM_EDGE *RTM_NETLIST::create_edge_common(RTM_NODE *src, RTM_NODE *dst, const TDB_EDGE *tdb_edge,
                                          TDB_RE_HOP_ID re_hop_id)
{
    RTM_EDGE *e = allocate_edge_record();
    // An end may be missing; it is stored as -1, and the edge is then not linked on that side.
    e->m_src = src ? src->m_id : -1;
    e->m_dst = dst ? dst->m_id : -1;
    e->m_flags = 0;
    if (!tdb_edge) {
        e->m_tdb_or_hop = re_hop_id;
    } else {
        // One field holds either the host edge id or the hop id, so a caller may give only one of
        // them; the mirror flag tells which it is.
        RTM_CHECK_TEXT(re_hop_id == -1, "re_hop_id == ZGL::INVALID_ID");
        e->m_tdb_or_hop = tdb_edge->get_id();
        e->m_flags |= RTM_EDGE_FLAG_MIRROR;
    }
    // An edge without a host edge, or whose host edge has no slack, starts as unconstrained.
    set_unconstrained_edge(e->m_id, !tdb_edge || tdb_edge->get_wc_slack() == RTM_NO_SLACK);
    // Must come before link_fanin_edge, which sorts by this kind. Edges without a host edge are
    // taken as asynchronous or combinational.
    e->set_fanin_kind(tdb_edge ? tdb_edge->get_fanin_type() : TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
    if (src)
        link_fanout_edge(src, e);
    if (dst)
        link_fanin_edge(dst, e);
    if (tdb_edge) {
        const TDB_EDGE_ID_TYPE tid = tdb_edge->get_id();
        if (static_cast<size_t>(tid) >= m_tdb_edge_to_rtm_edge.size())
            m_tdb_edge_to_rtm_edge.resize(tid + 1, -1);
        // Reused host edge ids are treated like node ids: the earlier mapping moves to the reuse
        // map, at most once per id.
        if (m_tdb_edge_to_rtm_edge[tid] != -1) {
            RTM_ASSERT(!m_reused_tdb_edge_mappings.contains(static_cast<uint32_t>(tid)) &&
                       "!m_reused_tdb_edge_mappings.exists(tdb_edge_id)");
            m_reused_tdb_edge_mappings.insert(static_cast<uint32_t>(tid), m_tdb_edge_to_rtm_edge[tid]);
        }
        m_tdb_edge_to_rtm_edge[tid] = e->m_id;
        // Only the bits shared with the host are copied, and they are added so that the mirror bit
        // set above survives.
        e->m_flags |= tdb_edge->get_flags() & RTM_EDGE_HOST_FLAG_MASK;
        e->set_unateness(tdb_edge->get_unateness());
    } else {
        e->set_unateness(re_hop_id == -1 ? 0u : get_re_hop_unateness(re_hop_id));
    }
    return e;
}

void RTM_NETLIST::set_unconstrained_edge(RTM_EDGE_ID id, bool on)
{
    if (static_cast<uint32_t>(id) >= m_unconstrained_edges.size()) {
        // The vector takes exactly the room it is asked for: when full, ask for twice its room,
        // so that edges added one at a time do not copy it every 32 edges.
        const uint64_t room = static_cast<uint64_t>(m_unconstrained_edges.capacity()) * 32; // words held
        // With 4 words there is room for 128 bits, so id 128 asks for 256. With no room at all, id
        // 0 asks for 1.
        if (static_cast<uint64_t>(id) >= room)
            m_unconstrained_edges.reserve(static_cast<uint32_t>(
                std::min<uint64_t>(std::max<uint64_t>(static_cast<uint64_t>(id) + 1, room * 2), UINT32_MAX)));
        // Ids skipped on the way start as false, that is, constrained.
        m_unconstrained_edges.resize(id + 1, false);
    }
    if (on)
        m_unconstrained_edges.set(id);
    else
        m_unconstrained_edges.set_range(id, id, false);
}

// A hop id of -1 makes an edge without a hop, whose delays read as zero until some are allocated
// or a host edge is recorded for it.
RTM_EDGE *RTM_NETLIST::create_edge(RTM_NODE *src, RTM_NODE *dst, TDB_RE_HOP_ID re_hop_id)
{
    return create_edge_common(src, dst, nullptr, re_hop_id);
}

RTM_EDGE *RTM_NETLIST::create_edge_from_tdb_edge(const TDB_EDGE *tdb_edge)
{
    // Both ends are looked up in the node table, so the nodes must be mirrored first; an end that
    // is not found stays unlinked.
    return create_edge_common(get_rtm_node_of_tdb_node(tdb_edge->get_src_id()),
                              get_rtm_node_of_tdb_node(tdb_edge->get_dst_id()), tdb_edge, -1);
}

uint32_t RTM_NETLIST::get_re_hop_unateness(TDB_RE_HOP_ID re_hop_id) const
{
    RTM_CHECK_TEXT(re_hop_id != -1, "re_hop_id != ZGL::INVALID_ID");
    const TDB_RE_HOP_MANAGER &mgr = m_tdb_netlist->get_re_hop_manager();
    const uint32_t own = mgr.get_partial_sum_unateness(re_hop_id);
    const TDB_RE_HOP_ID parent = mgr.get_parent(re_hop_id);
    if (parent == -1)
        return own;
    const TDB_RE_HOP_ID grandparent = mgr.get_parent(parent);
    // This is the same case in which get_edge_4_delays uses the partial sum, so the two functions
    // must be changed together.
    if (grandparent != -1 && mgr.get_parent(grandparent) == -1)
        return own; // the edge carries the partial sum from the root
    // The sums run from the root, so a difference from the parent's sum comes from this hop: own 1
    // and parent 1 give 0, own 1 and parent 0 give 1.
    return own != static_cast<uint32_t>(mgr.get_partial_sum_unateness(parent)) ? 1u : 0u;
}

void RTM_NETLIST::clear_all()
{
    m_rtm_nodes.clear();
    m_rtm_edges.clear();
    m_tdb_node_to_rtm_node.clear();
    m_tdb_edge_to_rtm_edge.clear();
    m_reused_tdb_node_mappings.clear();
    m_reused_tdb_edge_mappings.clear();
    m_gid_to_rtm_node_id.clear();
    m_rtm_node_id_to_other_hipi_gid.clear();
    // The delay blocks are deleted before the map is emptied, since clearing the map drops the
    // only pointers to them.
    for (auto &kv : m_rtm_edge_delays)
        delete kv.second;
    m_rtm_edge_delays.clear();
    m_added_edge_to_tdb_edge.clear();
    m_added_tdb_edge_to_rtm_edge.clear();
    m_unconstrained_edges.resize(0);
}

void RTM_NETLIST::initialize(TDB_NETLIST *tdb_netlist)
{
    GEN_PROFILER profiler("RTM", "RTM_NETLIST::initialize");
    rtm_dbg_print("RTM_NETLIST::initialize");
    RTM_ASSERT(tdb_netlist != nullptr);
    // Everything from an earlier host netlist is dropped first, so initialize can be called again.
    clear_all();
    const int node_count = tdb_netlist->get_node_count();
    // Grows the gid map once up front instead of step by step. The size is a quarter above the
    // node count, rounded up: 1000 nodes ask for the next prime from 1250.
    if (m_gid_to_rtm_node_id.grow_limit() < static_cast<uint32_t>(node_count))
        m_gid_to_rtm_node_id.rehash(ztl_hash_lite_get_next_prime((static_cast<uint32_t>(node_count) * 5 + 3) / 4));
    // Placeholder records occupy the first ids while the netlist is built. With an offset of 3 the
    // first real node and edge get id 3, so engine ids differ from host ids.
    const int offset = RTM_CFG::RTM_NETLIST_ID_OFFSET > 0 ? static_cast<int>(RTM_CFG::RTM_NETLIST_ID_OFFSET) : 0;
    for (int k = 0; k < offset; ++k) {
        allocate_node_record();
        allocate_edge_record();
    }
    // Has to be set before the edges are mirrored, because the lookups that check them use it.
    m_tdb_netlist = tdb_netlist;
    m_tdb_node_to_rtm_node.assign(node_count, -1);
    m_tdb_edge_to_rtm_edge.assign(tdb_netlist->get_edge_count(), -1);
    // All nodes come before any edge, as an edge finds its ends through the node table. Ids
    // without a live host node keep -1.
    for (int id = 0; id < node_count; ++id)
        if (TDB_NODE *n = tdb_netlist->get_live_node(id))
            create_node(n, nullptr, DEV_ILLEGAL_GLOBAL_ID);
    auto mirror = [&](const TDB_EDGE *e) {
        create_edge_from_tdb_edge(e);
        // Reads the edge back through the public lookup to prove that the mapping works.
        RTM_CHECK_TEXT(rtm_edge_from_tdb_edge(e) != nullptr, "rtm_edge_from_tdb_edge(tdb_edge) != nullptr");
    };
    // Edges are collected from their destination's fan-in, so each is met at one node only.
    for (int id = 0; id < node_count; ++id) {
        TDB_NODE *n = tdb_netlist->get_live_node(id);
        if (!n)
            continue;
        if (n->is_reg_or_latch()) {
            // For registers and latches the three fan-in kinds are walked one after another; other
            // nodes take them in a single walk.
            for (uint32_t kind : {TDB_EDGE_FANIN_TYPE_SYNCH, TDB_EDGE_FANIN_TYPE_CLOCK, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB})
                for (auto it = n->begin_fanin(kind); it != n->end_fanin(); ++it)
                    mirror(*it);
        } else {
            for (auto it = n->begin_fanin(TDB_EDGE_FANIN_TYPE_ALL); it != n->end_fanin(); ++it)
                mirror(*it);
        }
    }
    // The placeholders go back to the free sets, so later additions fill ids 0, 1, 2 before the
    // store grows.
    for (int k = 0; k < offset; ++k) {
        free_node_record(k);
        free_edge_record(k);
    }
    if (RTM_CFG::RTM_NETLIST_TEST_COMPARE)
        compare_to_tdb(*this);
}

RTM_EDGE *RTM_NETLIST::create_edge_in_step_with_tdb_edge(RTM_NODE *src, RTM_NODE *dst, const TDB_EDGE *te)
{
    // Made without a destination, because create_edge would link it under the default fan-in kind;
    // the destination is attached below with the host edge's kind.
    RTM_EDGE *re = create_edge(src, nullptr, -1);
    re->m_flags |= te->get_flags() & RTM_EDGE_HOST_FLAG_MASK;
    re->set_unateness(te->get_unateness());
    set_edge_dst(re, dst, te->get_fanin_type());
    const uint32_t key = static_cast<uint32_t>(re->m_id);
    if (m_added_edge_to_tdb_edge.contains(key))
        RTM_INTERNAL_ERROR("Added edge tdb mapping exists: %s", tdb_edge_to_string(te, m_tdb_netlist).c_str());
    // The two maps must be kept in step: one finds the host edge for delays, the other keeps
    // handle_added_edges from taking the same edge in twice.
    m_added_edge_to_tdb_edge.insert(key, te->get_id());
    m_added_tdb_edge_to_rtm_edge.insert(static_cast<uint32_t>(te->get_id()), re->m_id);
    return re;
}

// Scans the host for edges added since building and gives each an engine edge. It can be repeated:
// edges that are already mapped are passed over.
void RTM_NETLIST::handle_added_edges()
{
    GEN_PROFILER profiler("RTM", "handle_added_edges");
    rtm_dbg_print("RTM_NETLIST::handle_added_edges()");
    RTM_ASSERT(RTM_CFG::RTM_NETLIST_EXPAND_TDB_RES || RTM_CFG::RTM_NETLIST_ALWAYS_DO_STA_UPDATE);
    RTM_ASSERT(m_tdb_netlist != nullptr);
    const uint32_t watched = TDB_EDGE_FLAG_ADDED_TPD | TDB_EDGE_FLAG_SCC_EXIT | TDB_EDGE_FLAG_SCC_ENTRY | TDB_EDGE_FLAG_SCC;
    const int edge_count = m_tdb_netlist->get_edge_count();
    for (int id = 0; id < edge_count; ++id) {
        TDB_EDGE *te = m_tdb_netlist->get_live_edge(id);
        if (!te || !(te->get_flags() & watched))
            continue;
        // An edge that is already mirrored is only compared; a difference in flags is reported and
        // not repaired.
        if (RTM_EDGE *re = get_rtm_edge_of_tdb_edge(id)) {
            if ((te->get_flags() & watched) != (re->get_flags() & watched))
                RTM_INTERNAL_WARNING("RTM edge does not have matching scc flags (%s != %s): %s",
                                     rtm_edge_flags_to_string(te->get_flags()).c_str(),
                                     rtm_edge_flags_to_string(re->get_flags()).c_str(),
                                     rtm_edge_to_string(re, *this).c_str());
            continue;
        }
        // SCC flags alone do not bring in a new edge; the edge must also be marked as added.
        if (!(te->get_flags() & TDB_EDGE_FLAG_ADDED_TPD))
            continue;
        // Taken in by an earlier pass through gids: the engine edge is there already.
        if (get_rtm_edge_of_added_tdb_edge(id))
            continue;
        RTM_NODE *src = get_rtm_node_of_tdb_node(te->get_src_id());
        RTM_NODE *dst = get_rtm_node_of_tdb_node(te->get_dst_id());
        // With both ends mirrored, the new edge can be a full mirror and needs no entry in the
        // added-edge maps.
        if (src && dst) {
            create_edge_from_tdb_edge(te);
            continue;
        }
        bool skip = false;
        auto by_gid = [&](RTM_NODE *&end, const TDB_NODE *host_end) {
            // An end found in the table is kept, and once one end has failed the other is not
            // tried, so an edge causes one warning at most.
            if (end || skip)
                return;
            DEV_GLOBAL_ID gid = m_tdb_netlist->get_re_gid_for_node(host_end);
            if (gid == DEV_ILLEGAL_GLOBAL_ID) {
                RTM_INTERNAL_WARNING("No source rtm node mapping for ADDED_TPD edge %s",
                                     tdb_edge_to_string(te, m_tdb_netlist).c_str());
                skip = true;
                return;
            }
            end = rtm_node_from_gid(gid);
            if (!end) {
                RTM_INTERNAL_WARNING("No source for gid for rtm node mapping for ADDED_TPD edge %s",
                                     tdb_edge_to_string(te, m_tdb_netlist).c_str());
                skip = true;
            }
        };
        by_gid(src, te->get_src_node());
        by_gid(dst, te->get_dst_node());
        // An edge with an end that cannot be resolved is left out, and the scan goes on with the
        // next one.
        if (skip)
            continue;
        // An end was found only by gid, so the edge is no mirror: flags and unateness are copied
        // by hand, and the maps below record its host edge.
        RTM_EDGE *re = create_edge(src, dst, -1);
        re->m_flags |= te->get_flags() & RTM_EDGE_HOST_FLAG_MASK;
        re->set_unateness(te->get_unateness());
        const uint32_t key = static_cast<uint32_t>(re->m_id);
        if (m_added_edge_to_tdb_edge.contains(key))
            RTM_INTERNAL_ERROR("Added edge tdb mapping exists: %s", tdb_edge_to_string(te, m_tdb_netlist).c_str());
        m_added_edge_to_tdb_edge.insert(key, id);
        m_added_tdb_edge_to_rtm_edge.insert(static_cast<uint32_t>(id), re->m_id);
    }
}
