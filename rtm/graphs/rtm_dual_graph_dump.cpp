// Debug dumps of the dual graph: a text file (extension "rdgdmp", one block per node with its in-
// and out-edges, optional retiming values and don't-touch marks) and, with
// RTM_DUMP_GRAPHS_IN_DOT_FORMAT on, a Graphviz file (extension "rdgdot").
#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>

#include "host/support/gen/fio_path.h"
#include "config/rtm_cfg.h"
#include "core/rtm_dbg.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "graphs/rtm_dual_graph.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "solver/rtm_retiming_solution.h"

namespace {

// The timing-node id of an edge's slot: -1 for a slot of kind UNKNOWN (and without a slot manager),
// else the id of the slot's keeper-site node.
int32_t edge_tdb_node_id(const RDG_EDGE &edge, const RTM_HIPI_SLOT_MGR *mgr)
{
    if (mgr == nullptr)
        return -1;
    const RTM_HIPI_SLOT slot = mgr->get_slot_from_slot_id(static_cast<int>(edge.get_hipi_slot_id()));
    if (slot.get_type() == RTM_NODE_TYPE_UNKNOWN)
        return -1;
    const RNL_NODE keeper = slot.get_keeper_site(*mgr);
    return keeper.is_null() ? -1 : keeper.get_id();
}

// Without a slot manager the name is empty, so the edge line still prints name:"" and keeps its
// layout. Slots of kind UNKNOWN are not filtered here as they are in edge_tdb_node_id; such an
// edge shows id -1 next to whatever text its slot returns.
std::string edge_slot_name(const RDG_EDGE &edge, const RTM_HIPI_SLOT_MGR *mgr)
{
    if (mgr == nullptr)
        return std::string();
    return mgr->get_slot_from_slot_id(static_cast<int>(edge.get_hipi_slot_id())).get_detailed_string(*mgr);
}

// Writes one edge on one line. An edge 7 from node 2 to node 5 with count 1, minimum 0, capacity 3
// and timing node 12 gives: 2 --> 5 id(7) count/min/cap(1, 0, 3) tdb_node(id:12, name:"..."). Both
// managers may be null.
void write_edge_line(std::ostream &os, const RDG_EDGE &e, const RTM_HIPI_SLOT_MGR *mgr,
                     const RTM_DONT_TOUCH_MGR *dont_touch_mgr)
{
    os << "      " << e.m_src_id << " --> " << e.m_dst_id << " id(" << e.m_id << ")";
    // The don't-touch lookup goes by the edge's slot id, not by m_id; the two are separate
    // numbers.
    if (dont_touch_mgr != nullptr && dont_touch_mgr->is_slot_dont_touch(static_cast<int>(e.get_hipi_slot_id())))
        os << " DT";
    os << " count/min/cap(" << e.get_reg_count() << ", " << e.get_reg_min() << ", " << e.get_reg_capacity()
       << ") tdb_node(" << "id:" << edge_tdb_node_id(e, mgr) << ", " << "name:" << '"' << edge_slot_name(e, mgr)
       << '"' << ")" << std::endl;
}

} // namespace

// Returns false when a file cannot be opened. The text file is written first, so it is already
// complete if only the Graphviz file fails. A solution that is passed in must be indexable by the
// id of each node in the graph.
bool RTM_DUAL_GRAPH::dump(const FIO_PATH &path_in, const RTM_RETIMING_SOLUTION *solution,
                          const RTM_DONT_TOUCH_MGR *dont_touch_mgr) const
{
    // Works on a copy because the extension is changed twice, while the caller's path is const.
    FIO_PATH path(path_in);
    path.extension("rdgdmp");
    std::ofstream os(path.fullpath(), std::ios::out | std::ios::trunc);
    if (!os) {
        rtm_dbg_print("Open failed: %s", path.fullpath().c_str());
        return false;
    }
    rtm_dbg_print("Dumping RTM_DUAL_GRAPH to %s", path.fullpath().c_str());
    // Indexed by the latency type itself, so the order of the words must follow the enum from
    // IN_VLAT to RAM_WRITE_VLAT. In m_vlat_types bit t stands for type t: a value of 5 has bits 0
    // and 2 set and prints the first and the third word.
    static const char *const vlat_words[] = {" IN_VLAT", " OUT_VLAT", " RAM_READ_VLAT", " RAM_WRITE_VLAT"};
    for (const RDG_NODE &node : m_nodes) {
        os << "Node: " << "id(" << node.m_id << ")";
        if (dont_touch_mgr != nullptr && dont_touch_mgr->is_rdg_node_dont_touch(node.get_id()))
            os << " DT";
        for (int t = IN_VLAT; t <= RAM_WRITE_VLAT; ++t)
            if ((node.m_vlat_types >> t) & 1u)
                os << vlat_words[t];
        if (node.m_is_re_node)
            os << " RE_NODE";
        if (solution != nullptr)
            os << " r(" << (*solution)[node.m_id] << ")";
        os << std::endl;
        os << "   incoming edges:" << std::endl;
        // An edge that joins two nodes appears twice in the text file: here under its destination
        // and again among the outgoing edges of its source.
        for (auto it = node.begin_in_edges(*this); it != node.end_in_edges(*this); ++it)
            write_edge_line(os, get_edge(*it), m_hipi_slot_mgr, dont_touch_mgr);
        os << "   outgoing edges:" << std::endl;
        for (auto it = node.begin_out_edges(*this); it != node.end_out_edges(*this); ++it)
            write_edge_line(os, get_edge(*it), m_hipi_slot_mgr, dont_touch_mgr);
    }
    os.close();
    // With the Graphviz option off, the text file alone counts as success.
    if (!RTM_CFG::RTM_DUMP_GRAPHS_IN_DOT_FORMAT)
        return true;

    path.extension("rdgdot");
    std::ofstream dot(path.fullpath(), std::ios::out | std::ios::trunc);
    if (!dot) {
        rtm_dbg_print("Open failed: %s", path.fullpath().c_str());
        return false;
    }
    rtm_dbg_print("Dumping RTM_DUAL_GRAPH to %s", path.fullpath().c_str());
    dot << "digraph drc {" << std::endl;
    dot << "    size=" << '"' << "7.5,10" << '"' << std::endl;
    dot << "    fontsize=30" << std::endl;
    dot << "    center=true" << std::endl;
    // A separate box that serves as the legend for the edge labels below.
    dot << "    comment [shape=box,label=" << '"' << "edge label: edge_id, tdb_node_id, (reg count/reg capacity)" << '"'
        << "]" << std::endl;
    dot << std::endl;
    for (const RDG_NODE &node : m_nodes) {
        // The node gets a statement of its own, so one without out-edges still shows up in the
        // drawing.
        dot << "    " << '"' << node.m_id << '"' << std::endl;
        // Walks out-edges only, which draws an edge once, from its source, instead of twice as in
        // the text file.
        for (auto it = node.begin_out_edges(*this); it != node.end_out_edges(*this); ++it) {
            const RDG_EDGE &e = get_edge(*it);
            // Edge 7 with timing node 12, count 1 and capacity 3 is labelled 7,12 (1/3). A -1 in
            // second place means that no keeper node was found.
            dot << "    " << '"' << e.m_src_id << '"' << " -> " << '"' << e.m_dst_id << '"' << " [label=" << '"'
                << e.m_id << "," << edge_tdb_node_id(e, m_hipi_slot_mgr) << " (" << e.get_reg_count() << "/"
                << e.get_reg_capacity() << ")" << '"' << "]" << std::endl;
        }
    }
    dot << "}" << std::endl;
    dot.close();
    return true;
}
