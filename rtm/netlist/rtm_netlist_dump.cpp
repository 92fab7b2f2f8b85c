// XML dump of the retiming netlist and its comparison with the host timing netlist.
#include "netlist/rtm_netlist_dump.h"

#include <fstream>
#include <map>
#include <mutex>
#include <ostream>
#include <set>
#include <unordered_map>
#include <vector>

#include "host/support/cfg/cfg.h"
#include "host/support/gen/fio_path.h"
#include "host/support/gen/xml_writer.h"
#include "host/timing/tdb/tdb_corner.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "device/rtm_corner_mgr.h"
#include "core/rtm_dbg.h"
#include "netlist/rtm_netlist.h"

namespace {

const char *fanin_kind_name(uint32_t kind)
{
    switch (kind) {
    case 0: return "clock";
    case 1: return "synch";
    case 2: return "asynch";
    default: return "???";
    }
}

// The comparison masks the host value to two bits before calling this, so a raw host value whose
// low bits are 3 prints as INVALID.
const char *unateness_name(uint32_t u)
{
    switch (u) {
    case 0: return "POS";
    case 1: return "NEG";
    case 2: return "NON";
    default: return "INVALID";
    }
}

std::string edge_dump_id(const RTM_EDGE *edge) { return "E" + std::to_string(edge->get_id()); }

// Only corner 0 is read, so the dump says nothing about the other corners. The four results are
// not printed in the order they are returned: 10, 20, 30, 40 come out as (10, 30, 20, 40). The
// longest text, with four 11-character integers, stays well below the 96 bytes of the buffer.
std::string format_delay(const RTM_EDGE *edge, const RTM_NETLIST &nl)
{
    int32_t d1 = 0, d2 = 0, d3 = 0, d4 = 0;
    nl.get_edge_4_delays(edge, d1, d2, d3, d4, 0);
    char buf[96];
    std::snprintf(buf, sizeof(buf), "%s(%d, %d, %d, %d)", edge->get_unateness() == 0 ? "POS" : "NEG", d1, d3, d2, d4);
    return buf;
}

} // namespace

// The letter comes from the flags of the host node, not from the engine node's own flags. A node
// without a host node therefore gets C whatever it is. Node 12 on a host register or latch becomes
// R12, otherwise C12.
std::string rtm_node_dump_id(const RTM_NODE *node)
{
    const TDB_NODE *host = node->get_tdb_node();
    const bool reg = host != nullptr && (host->get_flags() & (TDB_NODE_FLAG_REGISTER | TDB_NODE_FLAG_LATCH)) != 0;
    return (reg ? "R" : "C") + std::to_string(node->get_id());
}

// Writes one edge as seen from one of its ends: a fanin element names the source, a fanout element
// names the destination. All attributes must be added before start(), which writes the opening
// tag.
void rtm_edge_dump_xml(const RTM_EDGE *edge, const RTM_NETLIST &nl, bool fanin, std::ostream &os)
{
    XML_WRITER w(fanin ? "fanin" : "fanout", XML_WRITER::EMPTY_ELEMENT);
    w.add_attribute("id", edge_dump_id(edge));
    const RTM_NODE *dst = nl.get_dst_node(edge);
    // The kind is given only where the edge ends in a register or latch, so the destination is
    // fetched even when the edge is listed as a fan-in.
    if (dst != nullptr && dst->is_reg_or_latch())
        w.add_attribute("type", fanin_kind_name(edge->get_fanin_kind()));
    w.add_attribute("delay", format_delay(edge, nl));
    const RTM_NODE *other = fanin ? nl.get_src_node(edge) : dst;
    w.add_attribute(fanin ? "src" : "dst", other ? rtm_node_dump_id(other) : std::string("???"));
    const std::string flags = rtm_edge_flags_to_string(edge->get_flags());
    if (!flags.empty())
        w.add_attribute("flags", flags);
    w.start(os);
    w.end(os);
}

// Edges are nested in the node, fan-ins first and then fan-outs. An edge between two nodes can
// thus appear twice, under its source and under its destination, and the same E id ties the two
// entries together.
void rtm_node_dump_xml(const RTM_NODE *node, const RTM_NETLIST &nl, std::ostream &os)
{
    XML_WRITER w("node", XML_WRITER::ELEMENT_WITH_CHILDREN);
    w.add_attribute("id", rtm_node_dump_id(node));
    w.add_attribute("name", nl.get_node_name(node));
    w.start(os);
    if (node->is_reg_or_latch()) {
        // For registers and latches the kinds are walked one by one, which groups the output as
        // asynch, clock, synch.
        for (uint32_t kind : {2u, 0u, 1u})
            for (auto it = nl.begin_fanin(node, kind); it != RTM_NETLIST::end_edges(); ++it)
                rtm_edge_dump_xml(*it, nl, true, os);
    } else {
        for (auto it = nl.begin_fanin(node, RTM_FANIN_KIND_ALL); it != RTM_NETLIST::end_edges(); ++it)
            rtm_edge_dump_xml(*it, nl, true, os);
    }
    for (auto it = nl.begin_fanout(node); it != RTM_NETLIST::end_edges(); ++it)
        rtm_edge_dump_xml(*it, nl, false, os);
    w.end(os);
}

void RTM_NETLIST::dump_xml(std::ostream &os) const
{
    os << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" << "\n";
    XML_WRITER netlist("netlist", XML_WRITER::ELEMENT_WITH_CHILDREN);
    // This is the size of the node table, empty slots included. Because null slots are skipped
    // below, five slots with one null give num_nodes="5" but four node elements.
    netlist.add_attribute("num_nodes", std::to_string(m_rtm_nodes.size()));
    netlist.add_attribute("num_edges", std::to_string(m_rtm_edges.size()));
    netlist.start(os);
    XML_WRITER nodes("nodes", XML_WRITER::ELEMENT_WITH_CHILDREN);
    nodes.start(os);
    for (int id = 0; id < m_rtm_nodes.size(); ++id)
        if (const RTM_NODE *n = get_rtm_node(id))
            rtm_node_dump_xml(n, *this, os);
    nodes.end(os);
    // A second pass over the same ids writes the engine-to-host mapping as its own section. A node
    // without a host node still gets an entry, with -1 as the host id.
    XML_WRITER map("rtm_node_to_tdb_node", XML_WRITER::ELEMENT_WITH_CHILDREN);
    map.start(os);
    for (int id = 0; id < m_rtm_nodes.size(); ++id) {
        const RTM_NODE *n = get_rtm_node(id);
        if (!n)
            continue;
        XML_WRITER e("entry", XML_WRITER::EMPTY_ELEMENT);
        e.add_attribute("rtm_node_id", std::to_string(id));
        const TDB_NODE *host = n->get_tdb_node();
        e.add_attribute("tdb_node_id", std::to_string(host ? host->get_id() : -1));
        e.start(os);
        e.end(os);
    }
    map.end(os);
    netlist.end(os);
}

// Replaces any earlier file at the path. The result is false both when the file cannot be opened
// and when writing to it fails.
bool RTM_NETLIST::dump_to_file(const FIO_PATH &path) const
{
    const std::string full = path.fullpath();
    std::ofstream os(full, std::ios::out | std::ios::trunc);
    if (!os) {
        rtm_dbg_print("Open failed: %s", full.c_str());
        return false;
    }
    rtm_dbg_print("Dumping RTM_NETLIST to %s", full.c_str());
    dump_xml(os);
    // Closing flushes the buffered text, and a failed flush sets the stream's fail state. The
    // check must therefore come after the close, or a full disk could go unnoticed.
    os.close();
    return !os.fail();
}

// ---------------------------------------------------------------------------------------------
// Comparison with the host timing netlist

namespace {

// Each value indexes both the noted array and s_class_texts, so a new class needs a text at the
// same position and must stand before NUM_COMPARE_CLASSES.
enum COMPARE_CLASS : unsigned {
    NO_TDB_NODE_NAME_MATCH,
    EXTRA_TDB_NODES,
    MISSING_FANIN_EDGE,
    EDGE_FLAG_MISMATCH,
    EDGE_WC_SLACK_MISMATCH,
    EXTRA_TDB_EDGES,
    EDGE_DELAYS_MISMATCH,
    UNATENESS_MISMATCH,
    EDGE_FANIN_TYPE_MISMATCH,
    NUM_COMPARE_CLASSES,
};

// Each text starts with a space because the summary simply appends them. An entry left out at the
// end would be a null pointer, which must not be appended to a string.
const char *const s_class_texts[NUM_COMPARE_CLASSES] = {
    " no_tdb_node_name_match", " extra_tdb_nodes", " missing_fanin_edge",
    " edge_flag_mismatch",     " edge_wc_slack_mismatch", " extra_tdb_edges",
    " edge_delays_mismatch",   " unateness_mismatch",     " edge_fanin_type_mismatch",
};

// Only edge flag bits set here are compared. Bit 2 is clear, for instance, so flags 0x5 and 0x1
// count as equal, while 0x1 and 0x0 differ.
constexpr uint32_t FLAGS_COMPARE_MASK = 0xe7e627dbu;

// The setting is read on the first call and kept for the life of the process, so later changes to
// it have no effect. call_once makes a first call from several threads read it just once.
bool compare_to_tdb_is_fatal()
{
    static std::once_flag once;
    static bool fatal = true;
    std::call_once(once, [] { fatal = cfg_is_on("rtm_compare_to_tdb_fatal", true); });
    return fatal;
}

// Accepts null, so that a failed mapping lookup can be named in an error message.
std::string host_name(const TDB_NETLIST *tdb, const TDB_NODE *n)
{
    if (!n)
        return "<null>";
    std::string s;
    n->get_string_name(tdb, s, 0);
    return s;
}

std::string rtm_name(const RTM_NETLIST &nl, const RTM_NODE *n) { return n ? nl.get_node_name(n) : "<null>"; }

} // namespace

// Returns true only when no class of mismatch was noted. Differences between paired nodes raise an
// internal error on the spot, whatever compare_to_tdb_is_fatal() says. The other differences are
// noted and the scan goes on, so one run can report many of them; that setting then decides how
// the summary is raised.
bool compare_to_tdb(RTM_NETLIST &nl)
{
    rtm_dbg_print("compare_to_tdb()...");
    TDB_NETLIST *tdb = nl.get_tdb_netlist();
    RTM_ASSERT(tdb != nullptr);
    // When this is off the check is looser: unmatched engine nodes that have a global id are
    // accepted, differing global ids are not reported, and leftover host edges count only if they
    // are cell arcs.
    const bool expand = RTM_CFG::RTM_NETLIST_EXPAND_TDB_RES;
    bool noted[NUM_COMPARE_CLASSES] = {};

    // 1. Host nodes by name; every host node starts unmatched.
    std::unordered_map<std::string, TDB_NODE *> by_name;
    // Being ordered, the set lists leftovers by ascending id.
    std::set<TDB_NODE_ID_TYPE> unmatched;
    for (int id = 0; id < tdb->get_node_count(); ++id) {
        TDB_NODE *n = tdb->get_live_node(id);
        if (!n)
            continue;
        // If two host nodes share a name, the later one replaces the earlier here. The earlier id
        // stays in the unmatched set and is reported as extra.
        by_name[host_name(tdb, n)] = n;
        unmatched.insert(id);
    }

    // 2. Pair engine nodes with host nodes by name and check both mappings and the flags.
    std::map<RTM_NODE_ID, TDB_NODE *> rtm_to_tdb;
    std::map<TDB_NODE_ID_TYPE, RTM_NODE *> tdb_to_rtm;
    for (int id = 0; id < nl.get_node_count(); ++id) {
        RTM_NODE *node = nl.get_rtm_node(id);
        if (!node)
            continue;
        const std::string name = nl.get_node_name(node);
        auto found = by_name.find(name);
        if (found == by_name.end()) {
            // Such a node is left out of rtm_to_tdb without being noted, so the edge step must
            // cope with edges that touch it.
            if (!expand && nl.get_node_gid(node) != DEV_ILLEGAL_GLOBAL_ID)
                continue;
            rtm_dbg_print("No tdb node match for rtm node '%s'", name.c_str());
            noted[NO_TDB_NODE_NAME_MATCH] = true;
            continue;
        }
        TDB_NODE *host = found->second;
        rtm_to_tdb[id] = host;
        tdb_to_rtm[host->get_id()] = node;
        const std::string hname = host_name(tdb, host);
        // The pair found by name is checked against the mapping stored in the netlist, in both
        // directions. Agreement in one direction alone would miss two nodes pointing at the same
        // partner.
        RTM_NODE *back = nl.rtm_node_from_tdb_node(host);
        if (back != node)
            RTM_INTERNAL_ERROR("rtm->tdb mismatch: %s != %s", rtm_name(nl, back).c_str(), name.c_str());
        TDB_NODE *fwd = nl.tdb_node_from_rtm_node(node);
        if (fwd != host)
            RTM_INTERNAL_ERROR("tdb->rtm mismatch: %s != %s", host_name(tdb, fwd).c_str(), hname.c_str());
        unmatched.erase(host->get_id());
        // XOR leaves a bit set where the two sides differ, so masking it tests one property at a
        // time. This relies on both flag words using the same bit positions for these properties.
        const uint32_t rf = node->get_flags(), tf = host->get_flags();
        if (((rf ^ tf) & RTM_NODE_FLAG_REGISTER) != 0)
            RTM_INTERNAL_ERROR("is_reg mismatch: %s", hname.c_str());
        if (((rf ^ tf) & RTM_NODE_FLAG_LATCH) != 0)
            RTM_INTERNAL_ERROR("is_latch mismatch: %s", hname.c_str());
        if (((rf ^ tf) & RTM_NODE_FLAG_PIN) != 0)
            RTM_INTERNAL_ERROR("is_pin mismatch: %s", hname.c_str());
        // Here only the presence of some keeper bit counts. Two nodes with different bits of this
        // mask set still agree.
        if (((rf & RTM_NODE_FLAGS_KEEPER) != 0) != ((tf & RTM_NODE_FLAGS_KEEPER) != 0))
            RTM_INTERNAL_ERROR("is_keeper mismatch: %s", hname.c_str());
        const DEV_GLOBAL_ID rgid = nl.get_node_gid(node);
        const DEV_GLOBAL_ID tgid = tdb->get_re_gid_for_node(host);
        if (expand && rgid != tgid)
            RTM_INTERNAL_ERROR("gid mismatch: %s", hname.c_str());
        // A legal global id must lead back to the node it was read from. These two round trips are
        // checked even when the ids of both sides may differ.
        if (rgid != DEV_ILLEGAL_GLOBAL_ID && nl.rtm_node_from_gid(rgid) != node)
            RTM_INTERNAL_ERROR("rtm gid doesn't map back: %s", hname.c_str());
        if (tgid != DEV_ILLEGAL_GLOBAL_ID && tdb->get_node_for_re_gid(tgid) != host)
            RTM_INTERNAL_ERROR("tdb gid doesn't map back: %s", hname.c_str());
        // The lists reached from a node and the end ids stored in the edges are checked against
        // each other, since the edge step looks up pairs through those stored ids.
        for (auto it = nl.begin_own_fanin(node); it != RTM_NETLIST::end_edges(); ++it)
            if ((*it)->get_dst_id() != id)
                RTM_INTERNAL_ERROR("dst of synch edge does not match node: %s != %s",
                                   rtm_name(nl, nl.get_dst_node(*it)).c_str(), name.c_str());
        for (auto it = nl.begin_fanout(node); it != RTM_NETLIST::end_edges(); ++it)
            if ((*it)->get_src_id() != id)
                RTM_INTERNAL_ERROR("src of fanout edge does not match node: %s != %s",
                                   rtm_name(nl, nl.get_src_node(*it)).c_str(), name.c_str());
    }

    // 3. Host nodes nobody matched.
    if (!unmatched.empty()) {
        // Leftover host nodes also rule out the edge comparison, which sits in the else branch.
        // With incomplete pairing, one missing node would show up again as many missing edges.
        rtm_dbg_print("Not all TDB nodes matched with RTM nodes:");
        for (TDB_NODE_ID_TYPE id : unmatched)
            rtm_dbg_print("    %s", host_name(tdb, tdb->get_live_node(id)).c_str());
        noted[EXTRA_TDB_NODES] = true;
    } else if (!noted[NO_TDB_NODE_NAME_MATCH]) {
        // 4. The fan-in edges of every paired node.
        const RTM_CORNER_MGR *corners = nl.get_rtm_corner_mgr();
        // The map is ordered by engine node id, so reports come out in a stable order. Each id was
        // paired above, so the node lookup yields a live node.
        for (const auto &[id, host] : rtm_to_tdb) {
            RTM_NODE *node = nl.get_rtm_node(id);
            std::vector<RTM_EDGE *> edges;
            if (node->is_reg_or_latch()) {
                for (uint32_t kind : {1u, 2u, 0u})
                    rtm_edge_vector_insert_range(edges, nl.begin_fanin(node, kind), RTM_NETLIST::end_edges());
            } else {
                edges = rtm_edge_range_to_vector(nl.begin_fanin(node, RTM_FANIN_KIND_ALL), RTM_NETLIST::end_edges());
            }
            // A multimap is needed because parallel edges share the same source and destination
            // ids.
            std::multimap<std::pair<TDB_NODE_ID_TYPE, TDB_NODE_ID_TYPE>, TDB_EDGE *> host_edges;
            for (auto it = host->begin_fanin(TDB_EDGE_FANIN_TYPE_ALL); it != host->end_fanin(); ++it)
                host_edges.emplace(std::make_pair((*it)->get_src_id(), (*it)->get_dst_id()), *it);
            const std::string node_name = nl.get_node_name(node);
            for (RTM_EDGE *e : edges) {
                RTM_NODE *src = nl.get_src_node(e);
                RTM_NODE *dst = nl.get_dst_node(e);
                // A null source is treated like an unpaired one and takes the same branch.
                auto src_pair = src ? rtm_to_tdb.find(src->get_id()) : rtm_to_tdb.end();
                if (src_pair == rtm_to_tdb.end()) {
                    if (expand)
                        RTM_INTERNAL_ERROR("Could not find src tdb node for rtm node %s", node_name.c_str());
                    // With expansion off, an unpaired source is acceptable only if it has a global
                    // id, the same condition that let step 2 skip it. The edge then has no host
                    // counterpart to compare with.
                    RTM_CHECK_TEXT(src && nl.get_node_gid(src) != DEV_ILLEGAL_GLOBAL_ID,
                                   "get_re_gid_for_node(src_rtm_node) != DEV_ILLEGAL_GLOBAL_ID");
                    continue;
                }
                auto dst_pair = dst ? rtm_to_tdb.find(dst->get_id()) : rtm_to_tdb.end();
                if (dst_pair == rtm_to_tdb.end()) {
                    if (expand)
                        RTM_INTERNAL_ERROR("Could not find dst tdb node for rtm node %s", node_name.c_str());
                    RTM_CHECK_TEXT(dst && nl.get_node_gid(dst) != DEV_ILLEGAL_GLOBAL_ID,
                                   "get_re_gid_for_node(dst_rtm_node) != DEV_ILLEGAL_GLOBAL_ID");
                    continue;
                }
                const TDB_NODE *tsrc = src_pair->second, *tdst = dst_pair->second;
                auto found = host_edges.find({tsrc->get_id(), tdst->get_id()});
                if (found == host_edges.end()) {
                    rtm_dbg_print("Could not find fanin matching edge %s -> %s for rtm/tdb_node %s",
                                  nl.get_node_name(src).c_str(), nl.get_node_name(dst).c_str(), node_name.c_str());
                    noted[MISSING_FANIN_EDGE] = true;
                    continue;
                }
                TDB_EDGE *te = found->second;
                // Each host edge can be matched once. With two engine edges 4 -> 9 and a single
                // host edge 4 -> 9, the second is noted as missing; in the reverse case one host
                // edge is left over.
                host_edges.erase(found);
                const std::string etext = rtm_edge_to_string(e, nl);
                const std::string sname = host_name(tdb, tsrc), dname = host_name(tdb, tdst);
                if (tdst->is_reg_or_latch() && static_cast<uint32_t>(te->get_fanin_type()) != e->get_fanin_kind()) {
                    rtm_dbg_print("fanin_type mismatch: (tdb) %s [%d] != %s [%d] (rtm) for edge %s",
                                  fanin_kind_name(te->get_fanin_type()), static_cast<int>(te->get_fanin_type()),
                                  fanin_kind_name(e->get_fanin_kind()), static_cast<int>(e->get_fanin_kind()),
                                  etext.c_str());
                    noted[EDGE_FANIN_TYPE_MISMATCH] = true;
                }
                const uint32_t tf = te->get_flags(), rf = e->get_flags();
                // Both the masked and the raw words are printed, so differences in ignored bits
                // remain visible.
                if ((tf & FLAGS_COMPARE_MASK) != (rf & FLAGS_COMPARE_MASK)) {
                    rtm_dbg_print("flags mismatch: (tdb) %s/%x [%x] != %s/%x [%x] (rtm) for edge %s -> %s",
                                  rtm_edge_flags_to_string(tf & FLAGS_COMPARE_MASK).c_str(), tf & FLAGS_COMPARE_MASK,
                                  tf, rtm_edge_flags_to_string(rf & FLAGS_COMPARE_MASK).c_str(),
                                  rf & FLAGS_COMPARE_MASK, rf, sname.c_str(), dname.c_str());
                    noted[EDGE_FLAG_MISMATCH] = true;
                }
                const uint32_t tu = static_cast<uint32_t>(te->get_unateness()) & 3u, ru = e->get_unateness();
                if (tu != ru) {
                    rtm_dbg_print("unateness mismatch: (tdb) %s != %s (rtm) for edge %s -> %s", unateness_name(tu),
                                  unateness_name(ru), sname.c_str(), dname.c_str());
                    noted[UNATENESS_MISMATCH] = true;
                }
                // The slack check is skipped for edges whose source is a keeper with a legal
                // global id.
                if (nl.get_node_gid(src) == DEV_ILLEGAL_GLOBAL_ID || !src->is_keeper()) {
                    const bool unconstrained = nl.is_unconstrained_edge(e->get_id());
                    // Slack values are not compared, only whether each side sees the edge as
                    // constrained. An edge unconstrained in the engine must have TDB_NO_SLACK in
                    // the host, and a constrained one must not.
                    if (unconstrained != (te->get_wc_slack() == TDB_NO_SLACK)) {
                        const char *prefix = e->is_added_tpd()     ? "[Ignored added_tpd] "
                                             : !te->is_cell_arc() ? "[Ignored IC edge] "
                                                                  : "";
                        rtm_dbg_print("%swc_slack mismatch: (tdb) %d != %s (rtm) for edge %s (tdb_id %d)", prefix,
                                      te->get_wc_slack(), unconstrained ? "MAX_SLACK" : "VALID_SLACK", etext.c_str(),
                                      static_cast<int>(te->get_id()));
                        // The prefix doubles as the verdict: mismatches on added_tpd edges and on
                        // edges that are not cell arcs are printed, but do not make the comparison
                        // fail.
                        if (*prefix == '\0')
                            noted[EDGE_WC_SLACK_MISMATCH] = true;
                    }
                }
                if (corners != nullptr) {
                    // The index i selects the engine's delays directly, while the host needs the
                    // corner object for the same index. All four delays must be exactly equal, and
                    // each differing corner gets its own message.
                    for (int i = 0; i < corners->get_num_corners(); ++i) {
                        int32_t t[4], r[4];
                        te->get_4_delays(t[0], t[1], t[2], t[3], corners->get_corner(i));
                        nl.get_edge_4_delays(e, r[0], r[1], r[2], r[3], i);
                        if (t[0] != r[0] || t[1] != r[1] || t[2] != r[2] || t[3] != r[3]) {
                            rtm_dbg_print("edge delay mismatch: %d <-> %d, %d <-> %d, %d <-> %d, %d <-> %d; corner %s; "
                                          "edge %s",
                                          t[0], r[0], t[1], r[1], t[2], r[2], t[3], r[3],
                                          corners->get_model(i).get_debug_string().c_str(), etext.c_str());
                            noted[EDGE_DELAYS_MISMATCH] = true;
                        }
                    }
                }
            }
            // What remains are host edges that no engine edge claimed. Without expansion, those
            // that are not cell arcs are dropped first; erase() returns the next iterator, so the
            // loop stays valid.
            if (!expand)
                for (auto it = host_edges.begin(); it != host_edges.end();)
                    it = it->second->is_cell_arc() ? std::next(it) : host_edges.erase(it);
            if (!host_edges.empty()) {
                rtm_dbg_print("TDB node fanin edges not in RTM node %s", node_name.c_str());
                for (const auto &entry : host_edges)
                    rtm_dbg_print("    %s -> %s", host_name(tdb, entry.second->get_src_node()).c_str(),
                                  host_name(tdb, entry.second->get_dst_node()).c_str());
                noted[EXTRA_TDB_EDGES] = true;
            }
        }
        bool any = false;
        for (bool b : noted)
            any = any || b;
        if (!any) {
            rtm_dbg_print("compare_to_tdb passed!");
            return true;
        }
    }

    // 6. The summary of every noted class, 7. judged.
    std::string summary = "compare_to_tdb failed!";
    // Texts follow the enum order, not the order of discovery. A missing edge and a unateness
    // difference give "compare_to_tdb failed! missing_fanin_edge unateness_mismatch".
    for (unsigned c = 0; c < NUM_COMPARE_CLASSES; ++c)
        if (noted[c])
            summary += s_class_texts[c];
    if (compare_to_tdb_is_fatal()) {
        // Both netlists are written before the error is raised, so that the dumps exist even if
        // the error does not return.
        tdb->dump_to_file("compare_to_tdb_fail.tdb.xml", true);
        nl.dump_to_file(FIO_PATH("compare_to_tdb_fail.rtm.xml"));
        RTM_INTERNAL_ERROR("%s", summary.c_str());
    } else {
        rtm_dbg_print("[Bypassed IE] %s", summary.c_str());
    }
    return false;
}
