// Discovery of all emitter-accepter sets of the netlist view and the dual graph built from them:
// the parallel flow (node and edge checks, a search from every start keeper in both directions,
// each set committed once, then the builder's construction from the committed sets) and the serial
// flow (keeper by keeper, each dual-graph node added as soon as its set is known). Both give the
// same partition of the netlist into sets.
#include <cstdio>
#include <string>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/support/gen/gen_profiler.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "core/rtm_dbg.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "graphs/rtm_ea_traversal.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "core/rtm_hold.h"
#include "netlist/rtm_misc.h"
#include "restrictions/rtm_skip.h"
#include "device/rtm_vlat_info.h"

namespace {

// Formats ids for the debug dump with a space after each one: 3 and 7 give "(3 7 )", and an empty
// list gives "()". The longest 32-bit number with its space and terminator takes 13 bytes, so the
// buffer suffices.
std::string id_list(const std::vector<uint32_t> &ids)
{
    std::string s = "(";
    char buf[16];
    for (uint32_t id : ids) {
        std::snprintf(buf, sizeof buf, "%d ", static_cast<int>(id));
        s += buf;
    }
    return s + ")";
}

// Node ids can have holes: a null handle and a released RTM node both count as free. Loops over
// all ids must test for this before they use the node.
bool is_free_node(RNL_NODE n)
{
    return n.is_null() || (n.is_rtm() && n.rtm()->is_free());
}

} // namespace

// Runs one of the two flows and then the common finish_build. The parallel flow requires
// dt_node_set, the serial one accepts null.
void RTM_DUAL_GRAPH_BUILDER::build_dual_graph(ZTL_HASH_SET_LITE<uint32_t> *dt_node_set, bool new_flow_on)
{
    GEN_PROFILER profiler("RTM", "build_dual_graph");
    rtm_get_or_create_a2c_interface();
    if (RTM_CFG::RTM_DEPOPULATION_DEBUG && m_skip)
        rtm_skip_dump_during_dual_graph_build(*m_skip, view());
    if (new_flow_on)
        new_flow(dt_node_set);
    else
        old_flow(dt_node_set);
    finish_build();
}

// The order matters: the special marks are collected first because the construction takes them,
// the scratch is sized before the search indexes it, and the construction reads the committed sets
// only after the search has ended.
void RTM_DUAL_GRAPH_BUILDER::new_flow(ZTL_HASH_SET_LITE<uint32_t> *dt_node_set)
{
    GEN_PROFILER profiler("RTM", "new_flow");
    // The maps that pair the two sides of a single-clock RAM are filled by the serial walk
    // traverse_from_keeper, not by the parallel search, so this option cannot be combined with
    // this flow.
    RTM_CHECK_TEXT(!RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS,
                   "!RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS");
    RTM_CHECK_TEXT(dt_node_set != nullptr, "dt_node_set");
    RTM_CHECK_TEXT(m_rdg != nullptr, "m_rdg");
    mark_special_oterm_dont_touches(*dt_node_set);
    auto context = std::make_unique<PRL_DUAL_GRAPH_CONTEXT>();
    context->dt_node_set = dt_node_set;
    {
        GEN_PROFILER start("RTM", "start_prl_dual_graph_construction");
        m_rdg->clear();
        // The taken flags are indexed by netlist node id, hence one entry for each id, free ones
        // included.
        context->scratch.reset(static_cast<size_t>(view().get_node_count()));
        prl_find_all_accepter_emitter_accepter_sets(*context);
        build_dual_graph_from_ea_sets(dt_node_set, context->scratch.sets);
    }
    // Copied to the member because the scratch dies with the context at the end of this method.
    m_num_ea_sets = context->scratch.committed_count;
}

// Three parallel passes, each finished before the next begins: node flags, edge flags, then the
// search that reads them. During the search the flags are read-only, and threads share results
// only through commit_ea_set.
void RTM_DUAL_GRAPH_BUILDER::prl_find_all_accepter_emitter_accepter_sets(PRL_DUAL_GRAPH_CONTEXT &context)
{
    GEN_PROFILER profiler("RTM", "prl_find_all_accepter_emitter_accepter_sets");
    const RTM_RNL_NETLIST &v = view();
    const size_t n = static_cast<size_t>(v.get_node_count());
    const size_t m = static_cast<size_t>(v.get_edge_count());
    // One byte per flag lets threads write neighbouring entries without a data race, which packed
    // bits would not allow. The assignment also clears what an earlier build left behind.
    m_is_useless_node.assign(n, 0);
    m_is_unvisitable_edge.assign(m, 0);
    m_is_scc_edge.assign(m, 0);
    m_is_skipped_edge.assign(m, 0);
    m_is_non_retimable_edge.assign(m, 0);
    std::vector<uint8_t> start_keeper(n, 0);
    {
        GEN_PROFILER step("RTM", "Node Check");
        tbb::parallel_for(
            tbb::blocked_range<size_t>(0, n, 1),
            [&](const tbb::blocked_range<size_t> &r) {
                for (size_t id = r.begin(); id != r.end(); ++id) {
                    RNL_NODE node = v.get_node(static_cast<int>(id));
                    if (is_free_node(node)) {
                        // Free ids are flagged as useless and leave start_keeper at 0, so the
                        // search never asks for their keeper state.
                        m_is_useless_node[id] = 1;
                        continue;
                    }
                    m_is_useless_node[id] = RTM_CFG::RTM_SKIP_USELESS_NODES && m_skip && m_skip->is_useless_node(node);
                    // A useless keeper starts no search. It can still be reached from another
                    // node, and the walk then prints a warning and goes on.
                    start_keeper[id] = !m_is_useless_node[id] && m_hipi_slot_mgr->is_node_keeper_site(node);
                }
            },
            tbb::auto_partitioner());
    }
    {
        GEN_PROFILER step("RTM", "Edge Check");
        tbb::parallel_for(
            tbb::blocked_range<size_t>(0, m, 1),
            [&](const tbb::blocked_range<size_t> &r) {
                for (size_t id = r.begin(); id != r.end(); ++id) {
                    RNL_EDGE e = v.get_edge(static_cast<int>(id));
                    // Free edge ids keep the zeros from the assignment above.
                    if (e.is_null() || (e.is_rtm() && e.rtm()->is_free()))
                        continue;
                    // The answers are stored by edge id, so the walks, which may meet an edge from
                    // several starts, test a byte instead of repeating the query.
                    m_is_unvisitable_edge[id] = is_unvisitable_rnl_edge(e, v);
                    m_is_scc_edge[id] = e.is_scc();
                    if (m_skip) {
                        m_is_skipped_edge[id] = rtm_skip_is_skip_edge(*m_skip, e);
                        m_is_non_retimable_edge[id] = m_skip->skip_rnl_edge(e, true, true, false, false);
                    }
                }
            },
            tbb::auto_partitioner());
    }
    {
        GEN_PROFILER step("RTM", "Parallel Processing");
        // Internal nodes are kept in the records only if a node map exists to be filled from them.
        const bool keep_internal = m_node_map != nullptr;
        tbb::parallel_for(
            tbb::blocked_range<size_t>(0, n, 1),
            [&](const tbb::blocked_range<size_t> &r) {
                for (size_t id = r.begin(); id != r.end(); ++id) {
                    if (!start_keeper[id])
                        continue;
                    RNL_NODE s = v.get_node(static_cast<int>(id));
                    // A keeper has two sides: forwards it is an emitter of the set it drives,
                    // backwards an accepter of the set that drives it. These are as a rule
                    // different sets, so both directions are searched.
                    for (int d : {FORWARD_TRAVERSAL, BACKWARD_TRAVERSAL}) {
                        const uint32_t sid = static_cast<uint32_t>(id);
                        // An early test that saves a walk. It may miss a commit that happens at
                        // the same moment, which does no harm, because commit_ea_set decides under
                        // its lock.
                        const bool taken = d == FORWARD_TRAVERSAL ? context.scratch.emitter_taken(sid)
                                                                  : context.scratch.accepter_taken(sid);
                        if (taken)
                            continue;
                        EA_SET set;
                        // An incomplete walk has met a node that is already taken, so another walk
                        // has committed this same set and the partial result can be dropped.
                        const bool complete = find_ea_set_from_keeper(context, &set, s, d);
                        // Two threads may both complete the same set. The second commit finds the
                        // key in use and returns false, which needs no handling here.
                        if (complete && (!set.emitters.empty() || !set.accepters.empty()))
                            commit_ea_set(context.scratch, set, keep_internal);
                        set.release();
                    }
                }
            },
            tbb::auto_partitioner());
    }
    rtm_dbg_print("Parallel Committed %llu Emitter-Accepter Sets in Total",
                  static_cast<unsigned long long>(context.scratch.committed_count));
}

// Walks keepers in ascending id order and adds a dual-graph node right after each walk, so node
// ids follow the order of discovery.
void RTM_DUAL_GRAPH_BUILDER::old_flow(ZTL_HASH_SET_LITE<uint32_t> *dt_node_set)
{
    GEN_PROFILER profiler("RTM", "old_flow");
    const RTM_RNL_NETLIST &v = view();
    m_rdg->clear();
    classify_netlist();
    {
        // An edgeless node goes in first, straight after the clear, so the nodes of the keeper
        // sets are numbered after it.
        std::vector<RDG_EDGE_ID> none_in, none_out;
        m_rdg->add_node(none_in, none_out);
    }
    ZTL_HASH_SET_LITE<uint32_t> special;
    // Kept in a local set because the marks are needed below even when the caller passes no
    // dt_node_set.
    mark_special_oterm_dont_touches(special);
    if (dt_node_set) {
        dt_node_set->clear();
        for (uint32_t id : special)
            dt_node_set->insert(id);
    }
    const int count = v.get_node_count();
    // One flag for each role, since a keeper belongs to one set as emitter and to one as accepter.
    std::vector<uint8_t> done_as_emitter(static_cast<size_t>(count), 0);
    std::vector<uint8_t> done_as_accepter(static_cast<size_t>(count), 0);
    std::vector<uint32_t> emitters, accepters;
    ZTL_HASH_LITE<uint32_t, uint8_t> visited;
    uint8_t vlat_flags[4] = {0, 0, 0, 0};
    uint64_t round = 0, sets = 0;
    const bool dump1 = RTM_CFG::RTM_ENABLE_DUAL_GRAPH_GEN_DUMP1;

    for (int i = 0; i < count; ++i) {
        RNL_NODE x = v.get_node(i);
        if (is_free_node(x) || !m_hipi_slot_mgr->is_node_keeper_site(x))
            continue;
        // Printed before the useless test, so the dump also lists keepers that are then passed
        // over.
        if (RTM_CFG::RTM_ENABLE_DUAL_GRAPH_GEN_DUMP2) {
            RNL_NODE anchor = m_hipi_slot_mgr->get_anchor_of_keeper_site(x);
            rtm_dbg_print("Considering as an emitter %s (anchor %s)", rnl_node_name(x, v).c_str(),
                          anchor.is_null() ? "" : rnl_node_name(anchor, v).c_str());
            rtm_dbg_print("Considering as an emitter %s: num_reg=%d", rnl_node_name(x, v).c_str(),
                          m_hipi_slot_mgr->visit_node_by_type(false, x, m_node_capacity));
        }
        if (m_is_useless_node[static_cast<size_t>(i)])
            continue;
        // Bridge nodes start no walk. The walks on either side note them in the single-clock RAM
        // maps instead.
        if (RTM_CFG::RTM_ENABLE_VERY_HACKY_FF_OF_SINGLE_CLOCK_RAMS &&
            is_single_clock_ram_bridge_node(x, *m_hipi_slot_mgr))
            continue;
        for (int d : {FORWARD_TRAVERSAL, BACKWARD_TRAVERSAL}) {
            if (d == FORWARD_TRAVERSAL ? done_as_emitter[static_cast<size_t>(i)]
                                       : done_as_accepter[static_cast<size_t>(i)])
                continue;
            if (dump1)
                rtm_dbg_print("round %llu", static_cast<unsigned long long>(round++));
            emitters.clear();
            accepters.clear();
            visited.clear();
            bool hit_scc = false;
            // The start keeper is itself in the result. If keepers 4 and 9 both drive 12, the
            // forward walk from 4 yields emitters 4 and 9 and accepter 12; the flags set below
            // then skip 9 forwards and 12 backwards.
            const bool ok = traverse_from_keeper(x, emitters, accepters, d, visited, vlat_flags, hit_scc);
            for (uint32_t id : emitters)
                done_as_emitter[id] = 1;
            for (uint32_t id : accepters)
                done_as_accepter[id] = 1;
            // Registers at the emitters feed the logic of the set and become in-edges of its node;
            // those at the accepters take its results and become out-edges.
            std::vector<RDG_EDGE_ID> in_edges = keeper_edge_ids(emitters);
            std::vector<RDG_EDGE_ID> out_edges = keeper_edge_ids(accepters);
            // No other node may be added between the walk and this call: the walk has already
            // recorded latency edges and RAM map entries under get_num_nodes(), the id expected
            // for this node.
            RDG_NODE &node = m_rdg->add_node(in_edges, out_edges);
            const RDG_NODE_ID r = node.get_id();
            if (dump1) {
                rtm_dbg_print("%ssuccessful round for node_id %d", ok ? "" : "un", r);
                rtm_dbg_print("emitters: %s", id_list(emitters).c_str());
                rtm_dbg_print("accepters: %s", id_list(accepters).c_str());
            }
            ++sets;
            // A failed walk still yields a node, which is pinned by a don't-touch bit instead of
            // being dropped. A loop edge takes precedence over other causes, and only the other
            // causes count in the statistic.
            if (!ok) {
                if (dump1)
                    rtm_dbg_print("Failed dual-graph single round for RDG node %d", r);
                if (hit_scc) {
                    if (m_dt_mgr)
                        m_dt_mgr->add_rdg_node_dont_touch_bit45(r);
                } else {
                    if (m_dt_mgr)
                        m_dt_mgr->add_rdg_node_dont_touch_bit33(r);
                    rtm_stat_add(rtm_stat_failed_ea_nodes);
                }
            }
            mark_vlat_types(node, vlat_flags, emitters, accepters);
            if (m_dt_mgr)
                rdg_node_mark_constant_dont_touch(node, *m_dt_mgr, *m_rdg, *m_hipi_slot_mgr, emitters, accepters);
            if (m_node_map) {
                // The visited table holds keepers as well as internal nodes. A keeper seen by two
                // walks ends up mapped to the later node.
                for (const auto &entry : visited) {
                    const uint32_t id = entry.first;
                    if (id < m_node_map->size())
                        (*m_node_map)[id] = r;
                    if (special.empty() || !special.contains(id) || !m_dt_mgr ||
                        rdg_node_is_fed_by_single_block_slot(node, *m_rdg, *m_hipi_slot_mgr))
                        continue;
                    CDB_ATOM_NODE *atom = atom_of_rnl_node(v.get_node(static_cast<int>(id)), v);
                    // Without an atom the mark falls to bit 46, the same as for atoms that are
                    // neither RAM, lutram nor DSP.
                    if (atom && (atom->is_ram() || atom->is_lutram() || CUT_HIPI_UTIL::is_a_mac(atom)))
                        m_dt_mgr->add_rdg_node_dont_touch_bit54(r, atom);
                    else
                        m_dt_mgr->add_rdg_node_dont_touch_bit46(r, atom);
                }
            }
        }
    }
    // Comes after the last add_node and before topologic_sort, which follows the out-ranges and
    // the edge destinations.
    m_rdg->finalize_edges();
    if (m_vlat_info)
        m_vlat_info->finalize_vlat_nodes();
    m_num_ea_sets = sets;
    rtm_dbg_print("Successfully created dual graph with %lu nodes and %lu edges with %llu emitter-accepter sets.",
                  static_cast<unsigned long>(m_rdg->get_num_nodes()),
                  static_cast<unsigned long>(m_rdg->get_num_edges()),
                  static_cast<unsigned long long>(sets));
    m_rdg->topologic_sort();
}
