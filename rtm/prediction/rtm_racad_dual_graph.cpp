// The prediction's engine objects over the host's timing netlist and the restriction rules that
// read its dual graph and don't-touch manager (see the header).
#include "prediction/rtm_racad_dual_graph.h"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_set>

#include <tbb/parallel_invoke.h>

#include "config/rtm_cfg.h"
#include "config/rtm_zsf.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "device/rtm_node_capacity.h"
#include "graphs/rtm_dual_graph_builder.h"
#include "h/ztl_hash_set_lite_sys.h"
#include "host/design/amm/amm_atom_mod_manager.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "host/design/cut/cut_atom_util.h"
#include "netlist/rtm_misc.h"
#include "netlist/rtm_rnl_netlist.h"
#include "netlist/rtm_tdb_node_tests.h"
#include "prediction/rtm_racad_restrictions.h"
#include "prediction/rtm_racad_retiming_prediction.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "restrictions/rtm_skip.h"
#include "restrictions/rtm_synchronizer.h"
#include "solver/rtm_scc.h"
#include "timing/rtm_hold_paths.h"
#include "timing/rtm_variable_latency.h"

namespace {

// The outgoing (out) or incoming edges of a dual-graph node, in the node's order.
std::vector<RDG_EDGE_ID> edges_of(const RTM_DUAL_GRAPH &dg, const RDG_NODE &node, bool out)
{
    // The two directions have different iterators; copying the ids into one vector lets the
    // callers use a single loop for both.
    std::vector<RDG_EDGE_ID> v;
    if (out) {
        for (auto it = node.begin_out_edges(dg); it != node.end_out_edges(dg); ++it)
            v.push_back(*it);
    } else {
        for (auto it = node.begin_in_edges(dg); it != node.end_in_edges(dg); ++it)
            v.push_back(*it);
    }
    return v;
}

// The dual-graph edges of the don't-touch manager's don't-touch slots, in slot order, slots
// without an edge passed over; the manager must call every listed slot don't touch (the fatal
// check text names the caller's form). Both searches for minimum registers start from these.
std::vector<RDG_EDGE_ID> dont_touch_slot_edges(const RTM_DUAL_GRAPH &dg, const RTM_DONT_TOUCH_MGR &dtm,
                                               const char *check, size_t *num_slots = nullptr)
{
    std::vector<int> slots;
    dtm.get_dont_touch_slot_ids(slots);
    // Ascending slot order makes runs repeatable. It matters beyond the log: the recursive search
    // shares its visited sets between starts and is limited in depth, so the order of the starts
    // can influence which registers it reaches.
    std::sort(slots.begin(), slots.end());
    if (num_slots != nullptr)
        *num_slots = slots.size();
    // The slot count handed out above is taken before slots without an edge drop out, so it can be
    // larger than the number of edges returned.
    std::vector<RDG_EDGE_ID> edges;
    for (int slot : slots) {
        const RDG_EDGE_ID eid = dg.get_rdg_edge_id_of_slot_id(slot);
        if (eid == RDG_INVALID_EDGE_ID)
            continue;
        // The check comes after the edge lookup, so a slot that has no edge in the graph is not
        // checked at all.
        RTM_CHECK_TEXT(dtm.is_slot_dont_touch(slot), check);
        edges.push_back(eid);
    }
    return edges;
}

// The manager's don't-touch dual-graph nodes that the graph has, in id order; the manager must
// call every listed node don't touch.
std::vector<RDG_NODE_ID> dont_touch_dual_graph_nodes(const RTM_DUAL_GRAPH &dg, const RTM_DONT_TOUCH_MGR &dtm,
                                                     const char *check, size_t *num_nodes = nullptr)
{
    std::vector<RDG_NODE_ID> nodes;
    dtm.get_dont_touch_rdg_node_ids(nodes);
    std::sort(nodes.begin(), nodes.end());
    if (num_nodes != nullptr)
        *num_nodes = nodes.size();
    std::vector<RDG_NODE_ID> valid;
    for (RDG_NODE_ID n : nodes) {
        // Here the check comes first, so even a node id that the graph does not have must be held
        // according to the manager; only afterwards are such ids dropped.
        RTM_CHECK_TEXT(dtm.is_rdg_node_dont_touch(n), check);
        if (dg.is_valid_node_id(n))
            valid.push_back(n);
    }
    return valid;
}

} // namespace

// The flags of the skip query are fixed in one place, so the recorded decisions and the latency
// requirement below judge an edge by the same rule. Changing a flag here changes both.
bool rtm_racad_skip_tdb_edge(const RTM_SKIP &skip, const TDB_EDGE *edge)
{
    return skip.skip_tdb_edge(edge, skip.wc_slack_check_for_walks(), true, true, false);
}

// Leaves one byte per host edge id, 1 for a skipped edge. Edges that are not live, and all edges
// when there is no skip object, stay 0, so a 0 does not by itself say that the edge is in use.
void RTM_RACAD_RETIMING_PREDICTION::record_skip_analysis_decisions(const RACAD_ENGINE_OBJECTS &o)
{
    const int n = m_tdb_netlist != nullptr ? m_tdb_netlist->get_edge_count() : 0;
    // The clamp to zero keeps a negative count from turning into a huge size in the cast.
    // Assigning also wipes the decisions of an earlier call.
    m_skip_analysis_skipped_edges.assign(static_cast<size_t>(std::max(n, 0)), 0);
    if (o.m_skip == nullptr)
        return;
    int skipped = 0;
    for (int i = 0; i < n; ++i) {
        const TDB_EDGE *e = m_tdb_netlist->get_live_edge(i);
        if (e != nullptr && rtm_racad_skip_tdb_edge(*o.m_skip, e)) {
            m_skip_analysis_skipped_edges[static_cast<size_t>(i)] = 1;
            ++skipped;
        }
    }
    rtm_dbg_print("Num of timing edges the skip analysis skips: %d (out of %d)", skipped, n);
}

// ---------------------------------------------------------------- engine objects

RACAD_ENGINE_OBJECTS::RACAD_ENGINE_OBJECTS() = default;

// The explicit resets run before the remaining members are destroyed, so m_zsf and
// m_node_capacity, which several of these objects were given as raw pointers, outlive them. The
// view goes last because the slot manager was built on it.
RACAD_ENGINE_OBJECTS::~RACAD_ENGINE_OBJECTS()
{
    // The dual graph and its components first, then the objects that the others point at last.
    m_dual_graph_scc.reset();
    m_dual_graph.reset();
    m_dont_touch_mgr.reset();
    m_skip.reset();
    m_variable_latency.reset();
    m_synch_mgr.reset();
    m_hipi_slot_mgr.reset();
    m_view.reset();
}

// Builds the objects in dependency order, since each takes raw pointers to earlier ones: the view,
// then the slot manager over it, then the skip rules, then the don't-touch manager. Only a missing
// timing netlist is fatal here; atoms may be null, and the steps that need the atom-modification
// manager then get a null pointer. build_dual_graph() may be called only after this.
void RACAD_ENGINE_OBJECTS::prepare(CMP_FACADE *facade, CDB_ATOM_NETLIST *atoms, TDB_NETLIST *tdb, bool unit_test_mode)
{
    if (tdb == nullptr)
        RTM_INTERNAL_ERROR("m_tdb_netlist");
    m_tdb = tdb;
    m_zsf = std::make_unique<RTM_ZSF>(facade, unit_test_mode);
    // The host's netlist may hold routing-element nodes (a slot timing dump expands them and the
    // compile keeps them): the prediction sees them as the wires they stand for.
    m_node_capacity = std::make_unique<RTM_NODE_CAPACITY_NO_RES>(false, true);
    m_view = std::make_unique<RTM_RNL_NETLIST>(tdb, nullptr);
    m_hipi_slot_mgr = std::make_unique<RTM_HIPI_SLOT_MGR>(m_view.get(), false, nullptr, nullptr, nullptr, nullptr);
    // The slot manager is filled from the netlist before any other object receives it, so the ones
    // made below find the slots in place.
    m_hipi_slot_mgr->initialize_rtm_hipi_slot_info(tdb, m_node_capacity.get(), atoms);
    m_skip = std::make_unique<RTM_SKIP>(m_zsf.get(), m_hipi_slot_mgr.get(), true, false);
    m_dont_touch_mgr = std::make_unique<RTM_DONT_TOUCH_MGR>(m_skip.get(), m_zsf.get(), nullptr, m_hipi_slot_mgr.get(),
                                                            atoms, true, false, false);
    // prepare_dual_graph_building_from_tdb_netlist
    if (m_hipi_slot_mgr == nullptr)
        RTM_INTERNAL_ERROR("m_object_ptrs.m_hipi_slot_mgr != nullptr");
    // The synchronizer analysis asks the current atom-modification manager.
    AMM_ATOM_MOD_MANAGER *amm = atoms != nullptr ? rtm_get_or_create_atom_mod_manager(atoms, false) : nullptr;
    m_synch_mgr = std::make_unique<RTM_SYNCHRONIZER>(*m_hipi_slot_mgr);
    m_variable_latency = std::make_unique<RTM_VARIABLE_LATENCY>(m_skip.get(), m_hipi_slot_mgr.get(), nullptr);
    // The skip rules and the variable-latency object refer to each other: the latter is
    // constructed with the former, and this call then hands it back. It has to happen before the
    // don't-touch pass, whose manager works with the skip object.
    rtm_skip_initialize(*m_skip, m_variable_latency.get());
    // The atom-modification manager is switched on just for the don't-touch passes. Its former
    // state is remembered, so that a manager which was off before is off again afterwards.
    const bool was_enabled = amm != nullptr ? amm->set_enabled(true) : false;
    if (m_dont_touch_mgr == nullptr)
        RTM_INTERNAL_ERROR("dont_touch_mgr_available()");
    determine_slot_dont_touches(*m_dont_touch_mgr, amm);
    // Holds on nodes outside the slots are collected only with this option.
    // identify_general_dont_touch_keepers() relies on that: it treats a held node of no expected
    // kind as fatal when the options for such nodes are off.
    if (RTM_CFG::RTM_RACAD_MODEL_NON_SLOT_DT)
        determine_rdg_node_dont_touches_prl(*m_dont_touch_mgr, tdb, amm);
    if (amm != nullptr)
        amm->set_enabled(was_enabled);
}

// Fills oterm_nodes with the output terms that need a hold, in ascending order, whether or not a
// graph is built. With none of the four options set, m_dual_graph stays null and only the marking
// of those terms runs, so users of the graph must be guarded by one of the options.
void RACAD_ENGINE_OBJECTS::build_dual_graph(std::vector<uint32_t> &oterm_nodes)
{
    if (m_hipi_slot_mgr == nullptr || m_dont_touch_mgr == nullptr || m_synch_mgr == nullptr)
        RTM_INTERNAL_ERROR("m_hipi_slot_mgr && m_dont_touch_mgr && m_synch_mgr");
    const bool build = RTM_CFG::RTM_RACAD_IDENTIFY_EXTRA_REG_RESTRICTIONS ||
                       RTM_CFG::RTM_RACAD_IDENTIFY_ADVANCE_EXTRA_REG_RESTRICTIONS ||
                       RTM_CFG::RTM_RACAD_ENABLE_LOOP_REG_GROUPING || RTM_CFG::RTM_RACAD_ENABLE_VLAT_RESTRICTION;
    // The components were computed over the graph through a raw pointer, so they are dropped
    // before it.
    m_dual_graph_scc.reset();
    m_dual_graph.reset();
    if (build)
        m_dual_graph = std::make_unique<RTM_DUAL_GRAPH>(static_cast<uint32_t>(m_hipi_slot_mgr->get_num_slot_ids()),
                                                        m_hipi_slot_mgr.get());
    rtm_dbg_print("racad - build dual graph = %s", build ? "T" : "F");
    ZTL_HASH_SET_LITE<uint32_t> set;
    {
        RTM_DUAL_GRAPH_BUILDER builder(m_dual_graph.get(), m_variable_latency.get(), m_synch_mgr.get(), m_skip.get(),
                                       m_dont_touch_mgr.get(), m_zsf.get(), m_node_capacity.get(),
                                       m_hipi_slot_mgr.get(), true, false, nullptr, nullptr, false, nullptr);
        if (build) {
            // The fast way of building is used only while the single-clock RAM option is off; with
            // that option on, the builder is told to take the other way whatever the fast setting
            // says.
            builder.build_dual_graph(&set, RTM_CFG::RACAD_FAST_BUILD_DUAL_GRAPH &&
                                               !RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS);
            // Components can be computed only once the builder has filled the graph; before that
            // there are no edges to find loops in.
            m_dual_graph_scc = std::make_unique<RTM_SCC>(m_dual_graph.get(), false);
            m_skip->set_link(m_dual_graph.get());
        } else {
            builder.mark_special_oterm_dont_touches(set);
        }
    }
    oterm_nodes.assign(set.begin(), set.end());
    // A hash set has no dependable order. Sorting makes the later marking and its messages go by
    // node id.
    std::sort(oterm_nodes.begin(), oterm_nodes.end());
    if (build) {
        int min_reg = 0;
        // The count serves the message alone; nothing is marked by it.
        for (const RDG_EDGE &e : m_dual_graph->get_edges())
            min_reg += racad_is_register_edge(e) ? 1 : 0;
        rtm_dbg_print("Num of min-reg-1 registers found on dual graph: %d", min_reg);
    }
}

// Gives the keeper linked to the slot's anchor if there is one, otherwise the anchor itself, and
// -1 when the view has no such node. The result may therefore be a node that is no keeper, and
// callers that need a register must test for it, as racad_vlat() does.
int32_t RACAD_ENGINE_OBJECTS::rnl_node_of_edge(const RDG_EDGE &edge) const
{
    // The slot id is the id of the slot's anchor in the view, whose nodes are the host's nodes;
    // the slot stands for the keeper site linked to its anchor (a register for its output term).
    const RNL_NODE anchor = m_view->get_node(static_cast<int>(edge.get_hipi_slot_id()));
    if (anchor.is_null())
        return -1;
    if (m_hipi_slot_mgr->anchor_has_keeper_site(anchor)) {
        const RNL_NODE keeper = m_hipi_slot_mgr->get_keeper_site_of_anchor(anchor);
        if (!keeper.is_null())
            return keeper.get_id();
    }
    return anchor.get_id();
}

// Stricter than rnl_node_of_edge(): a node whose type in the slot manager is 0 is turned into -1
// as well. The searches for minimum registers use this form, while the latency and loop rules use
// the other.
int32_t RACAD_ENGINE_OBJECTS::host_node_of_edge(const RDG_EDGE &edge) const
{
    const int32_t h = rnl_node_of_edge(edge);
    return h >= 0 && m_hipi_slot_mgr->get_node_type(h) != 0 ? h : -1;
}

// ---------------------------------------------------------------- minimum registers

RACAD_MIN_REG_FINDER::RACAD_MIN_REG_FINDER(const RTM_DUAL_GRAPH &dg, const RTM_DONT_TOUCH_MGR &dtm,
                                           const RACAD_ENGINE_OBJECTS &objects, uint32_t num_host_nodes,
                                           bool downstream)
    : m_dg(dg), m_dtm(dtm), m_objects(objects), m_num_host_nodes(num_host_nodes), m_downstream(downstream)
{
}

// Must run before the start nodes are loaded, because the loader writes into m_visited_nodes
// without sizing it. The first two arrays are indexed by dual-graph ids, the third by host node
// ids, so their sizes are unrelated.
void RACAD_MIN_REG_FINDER::pre_traversal()
{
    m_visited_nodes.assign(m_dg.get_num_nodes(), 0);
    m_visited_edges.assign(m_dg.get_num_edges(), 0);
    m_min_regs_identified.assign(m_num_host_nodes, 0);
}

// Collects the start nodes in a byte array first and builds the stack from it afterwards. A node
// that is the end of several held slots, or is also held itself, therefore lands on the stack only
// once.
void RACAD_MIN_REG_FINDER::load_node_stack_and_initialize_visited_node_bitmap()
{
    const uint32_t node_count = m_dg.get_num_nodes();
    std::vector<uint8_t> start(node_count, 0);
    // Two loaders at once; both only ever store 1.
    tbb::parallel_invoke(
        [&] {
            for (RDG_EDGE_ID eid : dont_touch_slot_edges(m_dg, m_dtm, "m_dtm.is_dont_touch(slot_id)")) {
                const RDG_EDGE &e = m_dg.get_edge(eid);
                // The search starts beyond the held slot in its own direction: for a held edge 4
                // --> 7, the downstream finder starts at 7 and the upstream one at 4.
                const RDG_NODE_ID n = m_downstream ? e.get_dst_node_id() : e.get_src_node_id();
                if (m_dg.is_valid_node_id(n))
                    start[static_cast<size_t>(n)] = 1;
            }
        },
        [&] {
            for (RDG_NODE_ID n : dont_touch_dual_graph_nodes(m_dg, m_dtm, "m_dtm.is_dont_touch(node_id)"))
                start[static_cast<size_t>(n)] = 1;
        });
    // The array was sized by the earlier count, so the graph must not have grown or shrunk while
    // the two loaders ran.
    if (node_count != m_dg.get_num_nodes())
        RTM_INTERNAL_ERROR("node_count == m_dg.get_node_count()");
    m_stack.clear();
    // The stack is worked from its top: pushing in descending order takes the starts in id order.
    for (uint32_t i = node_count; i-- > 0;)
        if (start[i] != 0) {
            m_stack.push_back(static_cast<RDG_NODE_ID>(i));
            // Start nodes count as visited from the moment they are pushed, so the traversal can
            // tell them from nodes it has yet to reach.
            m_visited_nodes[i] = 1;
        }
    m_num_starts = m_stack.size();
    rtm_dbg_print("Found %llu RDG nodes to start traversal", static_cast<unsigned long long>(m_num_starts));
}

// Turns the marks per host node into a set of ids. The ids are added to what the target already
// holds, which is why the caller insists on empty sets beforehand.
void RACAD_MIN_REG_FINDER::write_back(std::unordered_set<uint32_t> &target) const
{
    // Host node ids are signed 32-bit numbers elsewhere in this code, so each index has to fit
    // into that range.
    if (m_min_regs_identified.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        RTM_INTERNAL_ERROR("m_min_regs_identified.size() <= std::numeric_limits<TDB_NODE_ID_HASH_SET::value_type>::max()");
    unsigned long long found = 0;
    for (size_t i = 0; i < m_min_regs_identified.size(); ++i)
        if (m_min_regs_identified[i] != 0) {
            target.insert(static_cast<uint32_t>(i));
            ++found;
        }
    rtm_dbg_print("Found %llu min regs!", found);
}

// Accepts a register only while nothing holds it yet: neither the flag from the don't-touch
// manager nor a recorded reason. An id beyond the end of the flag array counts as not flagged.
// Registers that are held already need no implied restriction on top.
bool RTM_RACAD_RETIMING_PREDICTION::is_found_min_register(uint32_t node_id) const
{
    return !(node_id < m_is_tdb_node_dont_touch.size() && m_is_tdb_node_dont_touch[node_id]) &&
           m_dont_touch_tdb_node_reasons.count(node_id) == 0;
}

// Depth-first search from a held place for the nearest registers with a minimum requirement.
// Direction 0 follows out-edges into the downstream set, any other value follows in-edges into the
// upstream set. A register edge ends its branch, an empty edge is crossed, and any other edge is
// ignored.
void RTM_RACAD_RETIMING_PREDICTION::mark_min_registers_from_dont_touch(const RACAD_ENGINE_OBJECTS &o, RDG_NODE_ID n,
                                                                       int depth, int direction,
                                                                       std::unordered_set<RDG_NODE_ID> &visited)
{
    const RTM_DUAL_GRAPH &dg = *o.m_dual_graph;
    const bool verbose = RTM_CFG::RTM_RACAD_EXTRA_REG_RESTRICTION_VERBOSE;
    // Starts are passed depth 0 and so work at depth 1. With a maximum of 2, nodes at depths 1 and
    // 2 may step on over empty edges; a node at depth 3 still has its register edges examined but
    // goes no further.
    const int current = depth + 1;
    if (verbose)
        rtm_dbg_print(" depth=%d - rdg_node = %d", current, n);
    // Visited nodes are tested only on the recursive step, which ends cycles of empty edges. A
    // start node is searched even when an earlier start has passed through it.
    visited.insert(n);
    std::unordered_set<uint32_t> &target =
        direction == 0 ? m_downstream_min_reg_from_dont_touch : m_upstream_min_reg_from_dont_touch;
    const RDG_NODE &node = dg.get_node(n);
    const std::vector<RDG_EDGE_ID> edges = edges_of(dg, node, direction == 0);
    for (RDG_EDGE_ID eid : edges) {
        const RDG_EDGE &e = dg.get_edge(eid);
        if (racad_is_register_edge(e)) {
            const int32_t h = o.host_node_of_edge(e);
            // An edge without a usable host node, or whose register is held already, is dropped
            // silently, and the search does not continue behind it.
            if (h >= 0 && is_found_min_register(static_cast<uint32_t>(h))) {
                target.insert(static_cast<uint32_t>(h));
                if (verbose)
                    rtm_dbg_print(" depth=%d - mark edge #%d as don't touch - tdb_node=(%d)%s", current, eid, h,
                                  node_name(static_cast<uint32_t>(h)).c_str());
            }
        } else if (racad_is_empty_edge(e) && current <= RTM_CFG::RTM_RACAD_MAX_SEARCH_DEPTH_FOR_REG) {
            const RDG_NODE_ID next = direction == 0 ? e.get_dst_node_id() : e.get_src_node_id();
            if (!dg.is_valid_node_id(next) || visited.count(next) != 0)
                continue;
            if (verbose)
                rtm_dbg_print(" depth=%d - edge #%d, %d --> %d is empty slot, continue depth first search (%d is not "
                              "visited before)",
                              current, eid, e.get_src_node_id(), e.get_dst_node_id(), next);
            mark_min_registers_from_dont_touch(o, next, current, direction, visited);
        }
    }
}

// Fills the two sets that get_min_reg_restriction() reads. The fast way uses one
// RACAD_MIN_REG_FINDER per direction, the other the recursive search; both start from the same
// held slots and nodes. The upstream set stays empty unless both directions are asked for.
void RTM_RACAD_RETIMING_PREDICTION::identify_min_registers_next_to_dont_touch_registers(const RACAD_ENGINE_OBJECTS &o)
{
    if (!(RTM_CFG::RTM_RACAD_IDENTIFY_EXTRA_REG_RESTRICTIONS || RTM_CFG::RTM_RACAD_IDENTIFY_ADVANCE_EXTRA_REG_RESTRICTIONS))
        return;
    // Both ways only add to the sets, so leftovers of an earlier regeneration would mix with the
    // new results. Whoever calls this again has to clear them first.
    if (!(m_downstream_min_reg_from_dont_touch.empty() && m_upstream_min_reg_from_dont_touch.empty()))
        RTM_INTERNAL_ERROR("m_downstream_min_reg_from_dont_touch.empty() && m_upstream_min_reg_from_dont_touch.empty()");
    // Either of the two options tested above also makes build_dual_graph() build the graph, so a
    // null pointer here means that the calls came in the wrong order.
    if (o.m_dual_graph == nullptr)
        RTM_INTERNAL_ERROR("m_dual_graph");
    const RTM_DUAL_GRAPH &dg = *o.m_dual_graph;
    const RTM_DONT_TOUCH_MGR &dtm = *o.m_dont_touch_mgr;
    const bool upstream = RTM_CFG::RTM_RACAD_EXTRA_REG_BOTH_DIRECTIONS;
    const bool advance = RTM_CFG::RTM_RACAD_IDENTIFY_ADVANCE_EXTRA_REG_RESTRICTIONS;
    // The finder gets the same acceptance test that the recursive search applies, so both leave
    // out registers that are already held.
    auto found = [this](uint32_t h) { return is_found_min_register(h); };
    if (RTM_CFG::RTM_RACAD_MIN_REG_FINDER_FAST) {
        const uint32_t n = static_cast<uint32_t>(m_tdb_netlist->get_node_count());
        {
            RACAD_MIN_REG_FINDER f(dg, dtm, o, n, true);
            f.run(found);
            f.write_back(m_downstream_min_reg_from_dont_touch);
        }
        if (upstream) {
            // A second finder, not a second run of the first: direction and visited marks belong
            // to the object, and nodes seen on the way down must still be open on the way up.
            RACAD_MIN_REG_FINDER f(dg, dtm, o, n, false);
            f.run(found);
            f.write_back(m_upstream_min_reg_from_dont_touch);
        }
    } else {
        const bool verbose = RTM_CFG::RTM_RACAD_EXTRA_REG_RESTRICTION_VERBOSE;
        // One set per direction, shared by the slot starts and the node starts, so the recursion
        // does not expand again what an earlier start has covered.
        std::unordered_set<RDG_NODE_ID> visited_down, visited_up;
        size_t num_slots = 0;
        for (RDG_EDGE_ID eid : dont_touch_slot_edges(dg, dtm, "get_dont_touch_mgr().is_dont_touch(slot_id)", &num_slots)) {
            const RDG_EDGE &e = dg.get_edge(eid);
            const int32_t h = o.host_node_of_edge(e);
            if (verbose)
                rtm_dbg_print("DT edge #%d, %d --> %d; tdb_node=(%d)%s", eid, e.get_src_node_id(), e.get_dst_node_id(),
                              h, h >= 0 ? node_name(static_cast<uint32_t>(h)).c_str() : "");
            // A held slot lies between two nodes, so each direction starts at its own end. A held
            // node, further down, is itself the start for both directions.
            if (dg.is_valid_node_id(e.get_dst_node_id()))
                mark_min_registers_from_dont_touch(o, e.get_dst_node_id(), 0, 0, visited_down);
            if (upstream && dg.is_valid_node_id(e.get_src_node_id()))
                mark_min_registers_from_dont_touch(o, e.get_src_node_id(), 0, 1, visited_up);
        }
        size_t num_nodes = 0;
        for (RDG_NODE_ID nid :
             dont_touch_dual_graph_nodes(dg, dtm, "get_dont_touch_mgr().is_dont_touch(node_id)", &num_nodes)) {
            if (verbose)
                rtm_dbg_print("DT node #%d", nid);
            mark_min_registers_from_dont_touch(o, nid, 0, 0, visited_down);
            if (upstream)
                mark_min_registers_from_dont_touch(o, nid, 0, 1, visited_up);
        }
        rtm_dbg_print("Num of DT hipi slots (rdg_edge): %lu", static_cast<unsigned long>(num_slots));
        rtm_dbg_print("Num of DT rdg_node: %lu", static_cast<unsigned long>(num_nodes));
    }
    rtm_dbg_print("Num of registers with min requirement downstream to DT that are marked as %s: %u",
                  advance ? "BACKWARD_ONLY" : "DONT_TOUCH",
                  static_cast<unsigned>(m_downstream_min_reg_from_dont_touch.size()));
    if (upstream)
        rtm_dbg_print("Num of registers with min requirement upstream to DT that are marked as %s: %u",
                      advance ? "FORWARD_ONLY" : "DONT_TOUCH",
                      static_cast<unsigned>(m_upstream_min_reg_from_dont_touch.size()));
}

// Translates membership in the two sets into a restriction: downstream only gives backward only,
// upstream only gives forward only, and both together leave no direction, which is a hold. The
// value -1 means no restriction from here; it is also the answer for every node while the advanced
// option is off.
int RTM_RACAD_RETIMING_PREDICTION::get_min_reg_restriction(uint32_t node_id) const
{
    if (!RTM_CFG::RTM_RACAD_IDENTIFY_ADVANCE_EXTRA_REG_RESTRICTIONS)
        return -1;
    const bool down = m_downstream_min_reg_from_dont_touch.count(node_id) != 0;
    const bool up = m_upstream_min_reg_from_dont_touch.count(node_id) != 0;
    if (down && up)
        return RACAD_IMPLIED_DONT_TOUCH;
    if (down)
        return RACAD_IMPLIED_BACKWARD_ONLY;
    if (up)
        return RACAD_IMPLIED_FORWARD_ONLY;
    return -1;
}

// ---------------------------------------------------------------- variable-latency enter restrictions

int32_t RTM_RACAD_RETIMING_PREDICTION::compute_vlat_restriction(const RACAD_ENGINE_OBJECTS &o, uint32_t h,
                                                                bool entering) const
{
    // A node that is not live, or has no atom, leaves both assignment flags false. The restriction
    // then comes out as -1, no limit.
    const TDB_NODE *node = m_tdb_netlist->get_live_node(static_cast<TDB_NODE_ID_TYPE>(h));
    const CDB_ATOM_NODE *atom = node != nullptr ? node->get_atom() : nullptr;
    int32_t ap = -1, ap_max = -1;
    const bool has_ap = atom != nullptr && o.m_zsf->get_add_pipelining(atom->get_instance_name(), ap);
    const bool has_ap_max = atom != nullptr && o.m_zsf->get_add_pipelining_max(atom->get_instance_name(), ap_max);
    // The requirement of the first timed edge on the register's side of the region.
    int32_t requirement = 0x7fffffff;
    // Keeps the first edge that qualifies: 0x7fffffff means not found yet, and once a requirement
    // is stored the first test rejects every later edge. Invalid edges, edges the skip rules leave
    // out and edges without a slack are passed over. If none qualifies, the marker itself goes on
    // as the requirement.
    auto take = [&](const TDB_EDGE *e) {
        if (requirement != 0x7fffffff || e == nullptr || !e->is_valid() ||
            rtm_racad_skip_tdb_edge(*o.m_skip, e) ||
            e->get_wc_slack() >= 0x7fffffff)
            return;
        const RTM_SLACK &s = m_racad_timing_analysis->get_tdb_edge_wc_slack(static_cast<uint32_t>(e->get_id())).m_slack;
        // Divisors below 2 become 1, so a divisor of 0 gives a requirement of 1 while 4 stays 4.
        // The requirement handed on is thus at least 1.
        if (!(s == RTM_SLACK::MAX_SLACK))
            requirement = s.m_divisor < 2 ? 1 : s.m_divisor;
    };
    if (node != nullptr) {
        if (entering) {
            for (auto it = node->begin_fanout(); it != node->end_fanout(); ++it)
                take(*it);
        } else {
            // Clock arcs are left out, because the requirement wanted is that of a path bringing
            // data to the register.
            for (auto it = node->begin_fanin(node->own_fanin_type()); it != node->end_fanin(); ++it)
                if ((*it)->get_fanin_type() != TDB_EDGE_FANIN_TYPE_CLOCK)
                    take(*it);
        }
    }
    // Without either assignment the user set no latency limit at this border: the retimer moves
    // such registers freely (our dual graph marks a border at every edge without slack, not only
    // at the user's variable-latency regions), so the prediction does too.
    const int32_t r = !has_ap && !has_ap_max ? -1
                                             : racad_vlat_restriction(has_ap, ap, has_ap_max, ap_max,
                                                                      RTM_CFG::RTM_RACAD_VLAT_ENTER_LIMIT, requirement);
    // The messages show whichever limit exists, the plain one before the maximum, and do not
    // change the result.
    if (RTM_CFG::RTM_RACAD_VLAT_RESTRICTION_VERBOSE) {
        if (r == 0)
            rtm_dbg_print("TDB_NODE: (%u) %s is %s - has zero limit -- behaved as DT", h, node_name(h).c_str(),
                          entering ? "IN_VLAT" : "OUT_VLAT");
        else
            rtm_dbg_print("TDB_NODE: (%u) %s is %s - ENTER_LIMIT = %d REQ = %d; RESTRICTION = %d", h,
                          node_name(h).c_str(), entering ? "IN_VLAT" : "OUT_VLAT", has_ap ? ap : ap_max, requirement, r);
    }
    return r;
}

// Looks at the slots on one side of a border node, out-edges when entering and in-edges otherwise,
// and records a restriction for each register found there. The value is computed from the register
// and the side alone, so reaching a register again from another border node stores the same value.
void RTM_RACAD_RETIMING_PREDICTION::racad_vlat(const RACAD_ENGINE_OBJECTS &o, RDG_NODE_ID n, bool entering)
{
    const RTM_DUAL_GRAPH &dg = *o.m_dual_graph;
    const bool verbose = RTM_CFG::RTM_RACAD_VLAT_RESTRICTION_VERBOSE;
    if (verbose)
        rtm_dbg_print("racad_vlat: looking at rdg_node %d - %s", n, entering ? "IN_VLAT" : "OUT_VLAT");
    const RDG_NODE &node = dg.get_node(n);
    const std::vector<RDG_EDGE_ID> edges = edges_of(dg, node, entering);
    for (RDG_EDGE_ID eid : edges) {
        const RDG_EDGE &e = dg.get_edge(eid);
        const int32_t node_of_slot = o.rnl_node_of_edge(e);
        if (node_of_slot < 0)
            continue;
        uint32_t h = static_cast<uint32_t>(node_of_slot);
        if (verbose)
            rtm_dbg_print("\trdg_edge %d - tdb_node (%u) %s", eid, h, node_name(h).c_str());
        // A held register cannot move in either direction, so a latency limit would add nothing to
        // it.
        if (get_racad_dont_touch_type(h, nullptr)) {
            if (verbose)
                rtm_dbg_print("\t\tskip as it is DT");
            continue;
        }
        const TDB_NODE *tn = m_tdb_netlist->get_live_node(static_cast<TDB_NODE_ID_TYPE>(h));
        if (tn == nullptr || !tn->is_keeper()) {
            // The slot's own node is no keeper, so the search may look one slot further, through
            // the node at the other end of this edge. It is a single step, not a walk: if the next
            // slot has no keeper either, the edge is given up below.
            const RDG_NODE_ID far = entering ? e.get_dst_node_id() : e.get_src_node_id();
            if (RTM_CFG::RTM_VARIABLE_LATENCY_EXTENDED_CUT_TRANSFERS_RACAD && dg.is_valid_node_id(far)) {
                const RDG_NODE &f = dg.get_node(far);
                // Exactly one edge in and one out, for instance an in-range from 7 to 8 and an
                // out-range from 3 to 4. Only then is there no choice about which slot comes next,
                // and the first edge is the one.
                if (f.m_in_end - f.m_in_begin == 1 && f.m_out_end - f.m_out_begin == 1) {
                    const RDG_EDGE &next = dg.get_edge(entering ? *f.begin_out_edges(dg) : *f.begin_in_edges(dg));
                    const int32_t a2 = o.rnl_node_of_edge(next);
                    if (a2 >= 0) {
                        h = static_cast<uint32_t>(a2);
                        tn = m_tdb_netlist->get_live_node(static_cast<TDB_NODE_ID_TYPE>(h));
                        if (verbose)
                            rtm_dbg_print("\t\tis non-keeper and next rdg_node is SISO, extend to next rdg_edge (%d) "
                                          "tdb_node (%u) %s",
                                          next.get_id(), h, node_name(h).c_str());
                    }
                }
            }
            // The test is repeated because h and tn may have been replaced by the next slot's
            // node. Without the extension, or when that slot had no node, they are unchanged and
            // the edge ends here.
            if (tn == nullptr || !tn->is_keeper()) {
                if (verbose)
                    rtm_dbg_print("\t\tskip %u/%s/%s as it is not a keeper", h, node_name(h).c_str(),
                                  entering ? "IN_VLAT" : "OUT_VLAT");
                continue;
            }
        }
        (entering ? m_in_vlat_registers : m_out_vlat_registers)[h] = compute_vlat_restriction(o, h, entering);
    }
}

// First collects the registers at both kinds of border through racad_vlat(), then settles those
// found at both, so that afterwards no register is in both maps. The graph has to be built and the
// maps must be empty on entry.
void RTM_RACAD_RETIMING_PREDICTION::identify_vlat_registers(const RACAD_ENGINE_OBJECTS &o)
{
    if (!RTM_CFG::RTM_RACAD_ENABLE_VLAT_RESTRICTION)
        return;
    if (!(m_in_vlat_registers.empty() && m_out_vlat_registers.empty()))
        RTM_INTERNAL_ERROR("m_in_vlat_registers.empty() && m_out_vlat_registers.empty()");
    if (o.m_dual_graph == nullptr)
        RTM_INTERNAL_ERROR("m_dual_graph");
    const RTM_DUAL_GRAPH &dg = *o.m_dual_graph;
    int in_nodes = 0, out_nodes = 0;
    for (uint32_t i = 0; i < dg.get_num_nodes(); ++i) {
        const RDG_NODE &node = dg.get_node(static_cast<RDG_NODE_ID>(i));
        if (node.is_variable_latency_type(IN_VLAT)) {
            ++in_nodes;
            racad_vlat(o, static_cast<RDG_NODE_ID>(i), true);
        }
        // A separate test instead of an else, since one node can carry both types and is then
        // worked from both sides.
        if (node.is_variable_latency_type(OUT_VLAT)) {
            ++out_nodes;
            racad_vlat(o, static_cast<RDG_NODE_ID>(i), false);
        }
    }
    rtm_dbg_print("Num of IN_VLAT rdg_nodes: %d", in_nodes);
    rtm_dbg_print("Num of OUT_VLAT rdg_nodes: %d", out_nodes);
    // A register at both borders stays on the entering side only, held (restriction 0) when a
    // limit applies on either side.
    const size_t before = m_out_vlat_registers.size();
    int removed = 0;
    for (auto it = m_out_vlat_registers.begin(); it != m_out_vlat_registers.end();) {
        const auto in = m_in_vlat_registers.find(it->first);
        if (in == m_in_vlat_registers.end()) {
            ++it;
            continue;
        }
        // Suppose the entering side has -1 and the leaving side 3: the entering entry becomes 0, a
        // hold. If both are -1 there is no limit and the entry stays -1. In either case the
        // leaving entry is erased.
        if (in->second >= 0 || it->second >= 0)
            in->second = 0;
        // Erasing invalidates the iterator, so the loop goes on with the one returned; that is why
        // only the branch that keeps an entry advances it.
        it = m_out_vlat_registers.erase(it);
        ++removed;
    }
    rtm_dbg_print("Num of IN_VLAT registers generated from dual_graph: %u",
                  static_cast<unsigned>(m_in_vlat_registers.size()));
    rtm_dbg_print("Num of OUT_VLAT registers generated from dual_graph: %u (removed %d duplicate from %d)",
                  static_cast<unsigned>(m_out_vlat_registers.size()), removed, static_cast<int>(before));
}

// ---------------------------------------------------------------- user implied restrictions

bool RTM_RACAD_RETIMING_PREDICTION::has_user_dont_touch_reason(const RACAD_ENGINE_OBJECTS &o, uint32_t h) const
{
    // A keeper's don't-touch entry is filed under its slot, reached by the anchor id, while any
    // other node has an entry under its own id. Asking by the wrong key would miss the entry. A
    // node unknown to the view has no user reason.
    const RNL_NODE node = o.m_view->get_node(static_cast<int>(h));
    if (node.is_null())
        return false;
    RTM_DONT_TOUCH dt;
    const bool has = o.m_hipi_slot_mgr->is_node_keeper_site(node)
                         ? o.m_dont_touch_mgr->get_slot_dont_touch_by_id(
                               o.m_hipi_slot_mgr->get_anchor_id_of_keeper(node), dt)
                         : o.m_dont_touch_mgr->get_tdb_node_dont_touch(static_cast<int32_t>(h), dt);
    // Being held is not enough: the entry must also have type bit 1 set, and the types are read in
    // their unmasked form.
    return has && dt.get_unmasked_types().test(1);
}

// Spreads restrictions outward from nodes that are held by the prediction and also have a user
// reason. It works only in the first router call, and not at all when user don't-touch settings
// are ignored.
void RTM_RACAD_RETIMING_PREDICTION::identify_user_implied_restrictions(const RACAD_ENGINE_OBJECTS &o)
{
    if (!RTM_CFG::RTM_RACAD_IDENTIFY_USER_IMPLIED_RESTRICTIONS || RTM_CFG::RTM_AMM_IGNORE_USER_DONT_TOUCH ||
        s_racad_router_call_count != 1)
        return;
    const int depth = RTM_CFG::RTM_RACAD_USER_DT_RECURSIVE_SEARCH_MAX_DEPTH;
    int fw = 0, bw = 0, starts = 0;
    for (int i = 0; i < m_tdb_netlist->get_node_count(); ++i) {
        const uint32_t id = static_cast<uint32_t>(i);
        if (m_tdb_netlist->get_live_node(i) == nullptr || !get_racad_dont_touch_type(id, nullptr) ||
            !has_user_dont_touch_reason(o, id))
            continue;
        ++starts;
        // Each start is searched in direction 0 and then in direction 1, both to the same maximum
        // depth and into the same map. Later starts therefore meet the entries of earlier ones,
        // and the totals are sums over all these searches.
        fw += racad_mark_implied_restrictions_from_dont_touch(*m_tdb_netlist, id, 0, depth, 0,
                                                              m_implied_restrictions_tdb_nodes);
        bw += racad_mark_implied_restrictions_from_dont_touch(*m_tdb_netlist, id, 1, depth, 0,
                                                              m_implied_restrictions_tdb_nodes);
    }
    rtm_dbg_print("Num of nodes with user implied restriction: FW_ONLY = %d; BW_ONLY = %d (implied from %d dt nodes)", fw,
                  bw, starts);
}

// ---------------------------------------------------------------- the dual graph of a regeneration

std::string RTM_RACAD_RETIMING_PREDICTION::node_name(uint32_t node_id) const
{
    // A node that is not live gives an empty name, so messages can ask for a name without testing
    // the node first.
    std::string s;
    if (const TDB_NODE *n = m_tdb_netlist->get_live_node(static_cast<TDB_NODE_ID_TYPE>(node_id)))
        n->get_string_name(m_tdb_netlist, s, 0);
    return s;
}

// The caller owns the returned objects and must keep them as long as it passes them to the
// identify methods. Without a facade the atom netlist is null, which prepare() accepts.
std::unique_ptr<RACAD_ENGINE_OBJECTS> RTM_RACAD_RETIMING_PREDICTION::prepare_dual_graph_building_from_tdb_netlist()
{
    auto o = std::make_unique<RACAD_ENGINE_OBJECTS>();
    CDB_ATOM_NETLIST *atoms = m_facade != nullptr ? m_facade->get_atom_netlist() : nullptr;
    o->prepare(m_facade, atoms, m_tdb_netlist, m_unit_test_mode);
    return o;
}

// First source of the hold flags: copies the host's own marks and the manager's entries into
// m_is_tdb_node_dont_touch, sorting the nodes by kind for the messages. The array must already
// have a place for every host node, because it is written by node id without a bounds test.
void RTM_RACAD_RETIMING_PREDICTION::identify_general_dont_touch_keepers(const RACAD_ENGINE_OBJECTS &o)
{
    if (m_tdb_netlist == nullptr)
        RTM_INTERNAL_ERROR("m_tdb_netlist");
    // All flags must be clear on entry, because the pass only sets them; a flag left from an
    // earlier graph would hold a register that is free now.
    if (std::any_of(m_is_tdb_node_dont_touch.begin(), m_is_tdb_node_dont_touch.end(), [](uint8_t b) { return b != 0; }))
        RTM_INTERNAL_ERROR("m_is_tdb_node_dont_touch.none()");
    int keepers = 0, slots = 0, timing = 0, comb = 0;
    for (int i = 0; i < m_tdb_netlist->get_node_count(); ++i) {
        const TDB_NODE *node = m_tdb_netlist->get_live_node(i);
        if (node == nullptr)
            continue;
        // Host node ids and view node ids are the same numbers, so i serves for both. The view may
        // still have no node for it; the host's mark alone then decides.
        const RNL_NODE v = o.m_view->get_node(i);
        // A node the host itself marks, or one the manager holds (a keeper site by its slot's
        // entry, any other node by its own).
        if ((node->get_flags() & TDB_NODE_FLAG_DONT_TOUCH) == 0 &&
            (v.is_null() || !o.m_dont_touch_mgr->is_rnl_node_or_tdb_node_dont_touch(v)))
            continue;
        m_is_tdb_node_dont_touch[static_cast<size_t>(i)] = 1;
        if (node->is_keeper()) {
            // A LUTRAM's buried register: its clock input reaches it as a data arc too, which
            // the constraint graph must not take for a path.
            const CDB_ATOM_NODE *atom = node->get_atom();
            if (RTM_CFG::RTM_RACAD_CG_SKIP_BAD_CLOCK_TO_LUTRAM_BURIED_FF_EDGES && !v.is_null() && atom != nullptr &&
                atom->is_lutram() && rtm_is_buried_register(*o.m_hipi_slot_mgr, v))
                for (auto it = node->begin_fanin(node->own_fanin_type()); it != node->end_fanin(); ++it) {
                    // Only arcs not typed as clock are examined. Such an arc is recorded when it
                    // starts at an input term of the same atom and that term is a clock input;
                    // properly typed clock arcs and real data arcs are left alone.
                    const TDB_EDGE *e = *it;
                    if (e == nullptr || !e->is_valid() || e->get_fanin_type() == TDB_EDGE_FANIN_TYPE_CLOCK)
                        continue;
                    const TDB_NODE *src = m_tdb_netlist->get_live_node(e->get_src_id());
                    if (src != nullptr && src->get_atom() == atom && src->get_iterm() != nullptr &&
                        CUT_ATOM_UTIL::is_iterm_clock(src->get_iterm()))
                        m_skipped_lutram_tdb_edges.insert(static_cast<uint32_t>(e->get_id()));
                }
            ++keepers;
        }
        else if (!v.is_null() && o.m_hipi_slot_mgr->get_node_type(v) != 0)
            ++slots;
        else if (rtm_is_timing_node(node))
            ++timing;
        else if (RTM_CFG::RTM_RACAD_MODEL_COMB_DT || RTM_CFG::RTM_RACAD_MODEL_NON_SLOT_DT)
            ++comb;
        else
            RTM_INTERNAL_ERROR("RTM_CFG::RTM_RACAD_MODEL_COMB_DT||RTM_CFG::RTM_RACAD_MODEL_NON_SLOT_DT");
    }
    rtm_dbg_print("Num of DT keeper tdb_nodes obtained from dont_touch_mgr: %d", keepers);
    rtm_dbg_print("Num of DT non-keeper, hipi-slot tdb_nodes obtained from dont_touch_mgr: %d", slots);
    rtm_dbg_print("Num of DT timing tdb_nodes obtained from dont_touch_mgr: %d", timing);
    rtm_dbg_print("Num of DT comb tdb_nodes obtained from dont_touch_mgr: %d", comb);
    rtm_dbg_print("Num of edges skipped due to bad lutram timing arcs (clk0->~reg1): %u",
                  static_cast<unsigned>(m_skipped_lutram_tdb_edges.size()));
}

// Builds the graph and then turns the reported output terms into holds. Run it after the general
// holds are known, since a term is spared when its driving register is held already.
void RTM_RACAD_RETIMING_PREDICTION::build_dual_graph_and_scc(RACAD_ENGINE_OBJECTS &o)
{
    std::vector<uint32_t> oterms;
    o.build_dual_graph(oterms);
    // Output terms that the dual graph may not retime across (outputs of DSP and LUTRAM blocks):
    // held, unless the one register that drives them is held already.
    unsigned marked = 0;
    for (uint32_t id : oterms) {
        const TDB_NODE *n = m_tdb_netlist->get_live_node(static_cast<TDB_NODE_ID_TYPE>(id));
        // The ids were collected from this same netlist just before, so each has to name a live
        // node.
        if (n == nullptr)
            RTM_INTERNAL_ERROR("dt_node && dt_node->get_oterm()");
        // A term without a single driving source is passed over and gets no hold from this step.
        const TDB_NODE *src = racad_single_fanin_source(*m_tdb_netlist, n);
        if (src == nullptr)
            continue;
        // Both conditions count: the source must carry one of these flag bits and be held. A
        // flagged source that is still free does not protect the term, so the term is then marked
        // itself.
        if ((src->get_flags() & 0x1c000u) != 0 &&
            get_racad_dont_touch_type(static_cast<uint32_t>(src->get_id()), nullptr)) {
            if (RTM_CFG::RTM_DONT_TOUCH_VERBOSE)
                rtm_dbg_print("RACAD DT - ignore TDB oterm node '(%u) %s' as its source node is already a buried reg "
                              "marked as DT",
                              id, node_name(id).c_str());
            continue;
        }
        if (RTM_CFG::RTM_DONT_TOUCH_VERBOSE)
            rtm_dbg_print("RACAD DT - mark TDB oterm node '(%u) %s' as DT", id, node_name(id).c_str());
        // The held output term is no keeper: its edges need their slacks all the same.
        if (mark_racad_dont_touch(id, DETERMINED_BY_DUAL_GRAPH)) {
            // Done only when the mark was newly accepted. A refused mark neither adds timing data
            // nor counts, so the total can be lower than the number of terms detected.
            m_racad_timing_analysis->add_node_for_timing_data(id);
            ++marked;
        }
    }
    rtm_dbg_print("Num of marked DT oterms: %u (based on %u detected from dual_graph) ", marked,
                  static_cast<unsigned>(oterms.size()));
}

// ---------------------------------------------------------------- registers in loops

void RTM_RACAD_RETIMING_PREDICTION::identify_registers_in_loops(const RACAD_ENGINE_OBJECTS &o)
{
    // Works in two passes, first gathering the registers of each group in m_scc_loops and then
    // marking them. No mark is set while the graph is being read, so gathering does not depend on
    // the order of the groups.
    if (!RTM_CFG::RTM_RACAD_ENABLE_LOOP_REG_GROUPING)
        return;
    if (o.m_dual_graph_scc == nullptr || o.m_dual_graph == nullptr)
        RTM_INTERNAL_ERROR("m_dual_graph_scc");
    const RTM_DUAL_GRAPH &dg = *o.m_dual_graph;
    const RTM_SCC &scc = *o.m_dual_graph_scc;
    const bool verbose = RTM_CFG::RTM_RACAD_LOOP_REG_VERBOSE;
    const bool all = RTM_CFG::RTM_RACAD_INCLUDE_ALL_REGISTERS_IN_LOOP;
    m_scc_loops.assign(static_cast<size_t>(scc.get_num_groups()), {});
    rtm_dbg_print("Number of SCC loops = %d", static_cast<int>(m_scc_loops.size()));
    for (size_t c = 0; c < m_scc_loops.size(); ++c) {
        const std::vector<uint32_t> &members = scc.get_node_list_of_group(static_cast<int64_t>(c));
        if (verbose) {
            rtm_dbg_print("SCC Loop id = %d, size = %lu", static_cast<int>(c), static_cast<unsigned long>(members.size()));
            for (uint32_t m : members)
                rtm_dbg_print("\t%d", static_cast<int>(m));
        }
        for (uint32_t m : members) {
            const RDG_NODE &node = dg.get_node(static_cast<RDG_NODE_ID>(m));
            // Looking only at the out-edges of members meets each edge once, at its source; going
            // through the in-edges as well would list the same register twice.
            for (auto it = node.begin_out_edges(dg); it != node.end_out_edges(dg); ++it) {
                const RDG_EDGE &e = dg.get_edge(*it);
                const RDG_NODE_ID dst = e.get_dst_node_id();
                // An edge is taken when it carries a register, ends at a valid node and that node
                // belongs to a group. Without the include-all option its minimum must be positive
                // too: a count of 1 with a minimum of 0 is passed over by default and taken with
                // the option.
                if (e.get_reg_count() <= 0 || !dg.is_valid_node_id(dst) ||
                    scc.node_id_to_group_id(static_cast<uint32_t>(dst)) == -1 || (!all && e.get_reg_min() <= 0))
                    continue;
                const int32_t h = o.rnl_node_of_edge(e);
                if (h < 0)
                    continue;
                m_scc_loops[c].push_back(static_cast<uint32_t>(h));
                if (verbose)
                    rtm_dbg_print("Loop #%d: %d->%d tdb_node=(%d)%s", static_cast<int>(c), e.get_src_node_id(), dst, h,
                                  node_name(static_cast<uint32_t>(h)).c_str());
            }
        }
    }
    int found = 0, marked = 0;
    for (size_t c = 0; c < m_scc_loops.size(); ++c)
        for (uint32_t h : m_scc_loops[c]) {
            // Registers flagged by the general pass are neither marked again nor counted, so the
            // final figures describe only what this rule had to consider.
            if (h < m_is_tdb_node_dont_touch.size() && m_is_tdb_node_dont_touch[h] != 0)
                continue;
            ++found;
            // The marking can refuse a register, for example leaving found at 10 and marked at 8.
            if (mark_racad_dont_touch(h, RACAD_DONT_TOUCH_REG_IN_LOOP)) {
                ++marked;
                if (verbose)
                    rtm_dbg_print("Loop #%d: Mark this as don't touch (%u)%s", static_cast<int>(c), h,
                                  node_name(h).c_str());
            }
        }
    // The lists are working data for the two passes and are emptied here; code that runs later
    // cannot read the loops from m_scc_loops.
    m_scc_loops.clear();
    rtm_dbg_print("Number of loop registers that are marked as dont touch = %d (found = %d)", marked, found);
}
