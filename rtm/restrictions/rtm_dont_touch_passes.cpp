// The don't-touch decision passes and what follows them: the slot pass (one rule chain per
// register site, in parallel, entries inserted under the manager's lock) that runs before the
// dual graph exists; the dual-graph pass (read-only partitions, fan-in/fan-out restrictions and
// the timing nodes inside dual-graph nodes, each don't-touch node pinned to the host node in the
// constraint graph); the prediction's parallel pass over timing nodes; the removal of emptied
// entries; and, after a retiming run, the tagging of each slot's atom with its reason set.
#include <stdexcept>
#include <string>
#include <vector>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>

#include "host/design/amm/amm_atom_mod_manager.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_cga_interface.h"
#include "host/support/cfg/cfg.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/design/dtrait/dtrait.h"
#include "host/support/gen/gen_profiler.h"
#include "host/support/msg/msg_debug.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "graphs/rtm_constraint_graph.h"
#include "core/rtm_dbg.h"
#include "restrictions/rtm_dont_touch_lock.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "graphs/rtm_dual_graph.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "netlist/rtm_misc.h"
#include "netlist/rtm_must_register.h"
#include "netlist/rtm_netlist.h"
#include "restrictions/rtm_skip.h"

using namespace RTM_CFG;

namespace {

// An engine node record on a strongly connected component.
constexpr uint32_t RTM_NODE_FLAG_SCC = 1u << 29;

// The configuration switch comes first, so with it off neither the host's message state nor a
// MSG_D object is touched. The parallel passes ask this for every site they judge, so the order
// keeps the usual case cheap.
bool dt_debug() { return RTM_DONT_TOUCH_VERBOSE && MSG_D::debug_messages_enabled() && MSG_D("RTM", 2).is_enabled(); }

// For reasons whose add_reason result must be true; a false result stops at the check. The direct
// dt.add_reason calls elsewhere ignore that result.
void add_must(RTM_DONT_TOUCH &dt, int type)
{
    const bool type_added = dt.add_reason(type);
    RTM_CHECK_TEXT(type_added, "type_added");
}

// The dual-graph node of a node id, -1 for none; an id past the vector is refused like a
// checked vector access.
int rdg_node_of(const std::vector<int> &rnl_to_rdg, int id)
{
    // An id equal to the size is already out of range: with 10 entries, id 9 returns its entry and
    // id 10 throws. An entry of -1 is a valid answer, so callers test it themselves.
    if (id < 0 || static_cast<size_t>(id) >= rnl_to_rdg.size())
        throw std::out_of_range("invalid vector<T> subscript");
    return rnl_to_rdg[static_cast<size_t>(id)];
}

// The dual-graph edge of a register site's slot, or null.
const RDG_EDGE *edge_of_keeper(const RTM_DUAL_GRAPH &graph, const RTM_HIPI_SLOT_MGR &slots, RNL_NODE keeper)
{
    // Goes from the register site to its slot id and from there to the edge, so the node must be a
    // keeper site. The pointer refers into the graph and must not outlive it.
    const RDG_EDGE_ID id = graph.get_rdg_edge_id_of_slot_id(slots.get_anchor_id_of_keeper(keeper));
    return id == RDG_INVALID_EDGE_ID ? nullptr : &graph.get_edge(id);
}

// Up to two edges of a range.
template <class RANGE>
int count_up_to_two(const RANGE &range)
{
    // Callers need to tell apart none, one and several, so counting stops at two: a node with 1000
    // fan-outs costs two steps and returns 2.
    int n = 0;
    for (auto it = range.begin(); it != range.end() && n < 2; ++it)
        ++n;
    return n;
}

// The same capped count for the dual graph, whose nodes hand out a begin and an end iterator
// instead of a range.
int count_rdg_edges_up_to_two(RDG_EDGE_ID_ITERATOR it, RDG_EDGE_ID_ITERATOR end)
{
    int n = 0;
    for (; it != end && n < 2; ++it)
        ++n;
    return n;
}

// Reason 34 on a dual-graph node, with its atom record and unmovable constraint when the node
// became don't-touch.
void add_fanin_fanout_dont_touch(RTM_DONT_TOUCH_MGR &mgr, RNL_NODE node, RDG_NODE_ID id,
                                 RTM_CONSTRAINT_GRAPH *constraint_graph)
{
    // The variant without the lock is enough because the dual-graph pass runs serially; a parallel
    // caller would need add_rdg_node_dont_touch_bit34.
    mgr.add_rdg_node_dont_touch_bit34_unlocked(id);
    // The test looks at unmasked reasons. If reason 34 is masked for this node and nothing else
    // holds it, the entry stays stored but the node gets neither an atom record nor a constraint,
    // and so stays movable.
    if (!mgr.is_rdg_node_dont_touch(id))
        return;
    mgr.add_rdg_node_atom(node, id);
    if (constraint_graph)
        constraint_graph->add_node_unmovable_constraint(id);
}

// The flip-flop rules of a slot; tdb_node is the register's timing node.
void determine_ff_slot_dont_touch(RTM_DONT_TOUCH_MGR &mgr, RNL_NODE node, const TDB_NODE *tdb_node,
                                  const CDB_ATOM_NODE *atom, const AMM_ATOM_MOD_MANAGER *amm, const RTM_HIPI_SLOT &slot,
                                  RTM_DONT_TOUCH &dt, std::vector<RTM_DONT_TOUCH> &extra)
{
    // A flip-flop site, or a pre-placed routing register, must have a timing node, since the rules
    // below read the clock, clear and exception data from it. The atom is a separate matter and is
    // tested for null further down.
    RTM_CHECK_TEXT(tdb_node != nullptr, "tdb_node != nullptr");
    const RTM_RNL_NETLIST &view = *mgr.get_rnl_netlist();
    // The rules only add to dt and none ends the chain, so the entry lists every reason found, not
    // just the first. Only the local-clock rule also writes to extra, for neighbouring sites.
    mgr.add_amm_dont_touch_reasons(tdb_node, atom, amm, dt);
    mgr.check_local_clock(atom, tdb_node, dt, extra);
    mgr.check_asynch_clear(atom, tdb_node, dt);
    check_inverted_clock(mgr, atom, tdb_node, dt);
    mgr.check_pr_partition(atom, tdb_node, dt);
    mgr.check_bypassed_ff(atom, tdb_node, dt);
    mgr.check_duplicate_register(atom, dt);
    mgr.check_ffc_hierarchy(atom, dt);
    // In prediction mode the read-only test has to happen here, as reason 48, because
    // determine_rdg_node_dont_touches_of_node refuses that mode. In the other flows that pass
    // records it on dual-graph nodes as reason 47.
    if (mgr.is_racad_mode())
        check_read_only_partition(atom, dt, false);

    // Position matters: the check sees the reasons of the rules above and reasons 43 and 0 set by
    // the caller, but not reason 44 just below nor the shared checks that follow the switch.
    // Moving it down would make those later reasons fail the run too.
    if (RTM_DEPOP_SANITY_CHECKS && dt.is_dont_touch() && atom && CUT_ATOM_UTIL::is_hipi_marked_reg(atom) &&
        !rtm_atom_is_retimer_no_touch(atom) && atom->is_modifiable() && !CUT_ATOM_UTIL::is_latch_marked_reg(atom)) {
        rtm_dbg_print("Error: don't touch atom %d %s (rnl_node %d %s)", static_cast<int>(atom->get_id()),
                      atom->get_string_hpath().c_str(), node.get_id(), rnl_node_name(node, view).c_str());
        rtm_dbg_print("Error: Don't touch reason: %s", dt.get_types_string().c_str());
        RTM_CHECK_TEXT(false, "ERROR in Depop Flow: Found don't touch on a HIPI FF!");
    }
    // When only repopulation is wanted, a register that does not sit in a placeholder slot is held
    // where it is with reason 44.
    if (RTM_DEPOPULATE_REPOP_ONLY_DURING_RETIME && !slot.is_hipi_placeholder()) {
        if (dt_debug())
            rtm_dbg_print("rnl_node %d (%s) is LAB FF in repop flow", node.get_id(), rnl_node_name(node, view).c_str());
        dt.add_reason(44);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The slot pass

bool determine_slot_dont_touch(RTM_DONT_TOUCH_MGR &mgr, RNL_NODE node, const AMM_ATOM_MOD_MANAGER *amm,
                               RTM_DONT_TOUCH &dt, std::vector<RTM_DONT_TOUCH> &extra)
{
    // Callers reuse one vector for many sites. Without the clear, the reason-37 entries of the
    // previous site would be stored again for this one.
    extra.clear();
    RTM_ASSERT(mgr.get_hipi_slot_mgr() != nullptr && mgr.get_rnl_netlist() != nullptr);
    const RTM_HIPI_SLOT_MGR &slots = *mgr.get_hipi_slot_mgr();
    const RTM_RNL_NETLIST &view = *mgr.get_rnl_netlist();
    // The node must be a keeper site; both the slot and its type, which selects the rules below,
    // are derived from it.
    const RTM_HIPI_SLOT slot = RTM_HIPI_SLOT::make_keeper_slot(node, slots);
    const RTM_NODE_TYPE kind = slot.get_type();
    const CDB_ATOM_NODE *atom = atom_of_rnl_node(node, view);
    const bool debug = dt_debug();
    auto name = [&] { return rnl_node_name(node, view); };
    // The node's own timing node (an engine record: the one it mirrors, if any).
    const TDB_NODE *tdb_node = node.is_rtm() ? node.rtm()->get_tdb_node() : node.tdb();

    // Outside early retiming this setting puts reason 43 on each site that gets here. The chain
    // still runs to its end, so the other reasons appear in the entry as well.
    if (RTM_DISABLE_ALL_VEXEL_RETIMING && !mgr.is_in_early_rtm()) {
        if (debug)
            rtm_dbg_print("rnl_node %d (%s) disabling vexel retiming... don't touch", node.get_id(), name().c_str());
        dt.add_reason(43);
    }
    // The flag bit is defined for engine records, so is_rtm() must be tested before the flags are
    // read; a host node's flags have their own layout.
    if (node.is_rtm() && (node.get_flags() & RTM_NODE_FLAG_SCC)) {
        if (debug)
            rtm_dbg_print("rnl_node %d (%s) is part of scc... don't touch", node.get_id(), name().c_str());
        dt.add_reason(0);
    }

    // Each kind adds its own reasons and then, except for the unknown kind, falls out of the
    // switch into the checks shared by the register sites.
    switch (kind) {
    case RTM_NODE_TYPE_FF:
        determine_ff_slot_dont_touch(mgr, node, view.get_tdb_node(node), atom, amm, slot, dt, extra);
        break;
    case RTM_NODE_TYPE_RE:
        // A routing register that was not placed beforehand skips the flip-flop rules, and with
        // them the demand for a timing node; the shared checks still apply to it.
        if (slot.is_hipi_pre_placed())
            determine_ff_slot_dont_touch(mgr, node, view.get_tdb_node(node), atom, amm, slot, dt, extra);
        break;
    case RTM_NODE_TYPE_BURIED: {
        // A register inside a block that can be retimed gets none of reasons 18, 19 and 20.
        // Otherwise exactly one branch is taken, the dual-clock RAM test first, and the choice
        // matters to is_rnl_node_dont_touch: bit 20 is clear in both process-wide masks, so a site
        // with reason 20 alone is not don't-touch there, while reason 18 is in both masks and
        // holds it. Reason 19 holds it until the Fast Forward mask drops that bit.
        if (!rtm_classify_block_registering(node, slots.get_anchor_id_of_keeper(node), &slots, mgr.is_in_early_rtm())) {
            if (RTM_ENABLE_FF_OF_DUAL_CLOCK_RAMS && mgr.atom_has_skipped_edge(atom)) {
                if (debug)
                    rtm_dbg_print("rnl_node %d (%s) is a buried dual clock ram node... don't touch.", node.get_id(),
                                  name().c_str());
                dt.add_reason(19);
            } else if (RTM_ENABLE_FF_OF_ALL_RAMS_AND_DSPS && atom &&
                       (((atom->is_ram() || atom->is_lutram()) && rtm_ram_is_registrable(atom)) ||
                        (atom->is_mac() && rtm_dsp_is_registrable(atom)))) {
                if (debug)
                    rtm_dbg_print("rnl_node %d (%s) is a buried (fast-forwardable) dual clock ram or dsp node... don't "
                                  "touch.",
                                  node.get_id(), name().c_str());
                dt.add_reason(20);
            } else {
                if (debug)
                    rtm_dbg_print("rnl_node %d (%s) is buried... don't touch.", node.get_id(), name().c_str());
                add_must(dt, 18);
            }
        }
        // These rules run whether or not the block's register was found retimable, because its
        // clock, its clear or its partition can hold it anyway. They are a subset of the flip-flop
        // rules: atom-modification flags, duplicates and Fast Forward hierarchy are not asked
        // about.
        const TDB_NODE *buried = view.get_tdb_node(node);
        RTM_CHECK_TEXT(buried != nullptr, "tdb_node != nullptr");
        mgr.check_local_clock(atom, buried, dt, extra);
        mgr.check_asynch_clear(atom, buried, dt);
        check_inverted_clock(mgr, atom, buried, dt);
        mgr.check_pr_partition(atom, buried, dt);
        mgr.check_bypassed_ff(atom, buried, dt);
        break;
    }
    case RTM_NODE_TYPE_LATCH:
        if (debug)
            rtm_dbg_print("rnl_node %d (%s) is latch... don't touch.", node.get_id(), name().c_str());
        // A latch is held under every setting, unlike a terminal, which depends on
        // RTM_TERMINAL_IS_DONT_TOUCH.
        add_must(dt, 22);
        break;
    case RTM_NODE_TYPE_I_TERMINAL:
    case RTM_NODE_TYPE_O_TERMINAL:
    case RTM_NODE_TYPE_B_TERMINAL:
        if (RTM_TERMINAL_IS_DONT_TOUCH) {
            if (debug)
                rtm_dbg_print("rnl_node %d (%s) is terminal... don't touch.", node.get_id(), name().c_str());
            add_must(dt, 23);
        }
        break;
    case RTM_NODE_TYPE_UNKNOWN:
        // Leaves before the shared checks, but reasons 43 or 0 may already have been added above,
        // so the answer comes from the entry and is not simply false.
        return dt.m_types.any();
    default:
        break;
    }

    // Checks of every register site.
    if (mgr.rnl_node_has_constraints(node, view)) {
        if (debug)
            rtm_dbg_print("rnl_node %d (%s) has constraints... don't touch", node.get_id(), name().c_str());
        // For an engine record the answer came from its cached flag; for a host node it came from
        // the timing-exception test, which works with the slack calculator.
        add_must(dt, 40);
    }
    // An engine record that mirrors no timing node has a null tdb_node and skips this test. The
    // thread-safe query is needed because many workers run this chain at once.
    if (tdb_node && sta_is_clock_source_thread_safe(tdb_node)) {
        if (debug)
            rtm_dbg_print("rnl_node %d (%s) is a clock source... don't touch", node.get_id(), name().c_str());
        add_must(dt, 24);
    }
    // Asked for every site, also without a timing node: is_ok_to_modify uses the cached flag for
    // engine records and the host's timer for host nodes.
    if (!mgr.is_ok_to_modify(node))
        dt.add_reason(39);
    if (tdb_node) {
        const bool keeper = (tdb_node->get_flags() & TDB_NODE_FLAGS_KEEPER) != 0;
        if (keeper && mgr.is_pll_driver(tdb_node->get_atom())) {
            if (debug)
                rtm_dbg_print("rnl_node %d (%s) drives a pll... don't touch", node.get_id(), name().c_str());
            dt.add_reason(6);
        }
        // The node's own flag is looked at first. Its fan-ins are searched only when it is not
        // set, since they could add nothing but the same reason 16.
        if (tdb_node->get_flags() & TDB_NODE_FLAG_DONT_TOUCH) {
            if (debug)
                rtm_dbg_print("rnl_node %d (%s) has dont_touch flag... don't touch", node.get_id(), name().c_str());
            dt.add_reason(16);
        } else if (keeper) {
            // For a register or latch only the clock fan-ins count: a flagged node driving its
            // data input does not hold it, a flagged one on its clock does. For any other keeper
            // each fan-in counts.
            const uint32_t kind_filter =
                tdb_node->is_reg_or_latch() ? TDB_EDGE_FANIN_TYPE_CLOCK : TDB_EDGE_FANIN_TYPE_ALL;
            for (auto it = tdb_node->begin_fanin(kind_filter), end = tdb_node->end_fanin(); it != end; ++it) {
                const TDB_NODE *src = (*it)->get_src_node();
                if (!src || !(src->get_flags() & TDB_NODE_FLAG_DONT_TOUCH))
                    continue;
                if (debug)
                    rtm_dbg_print("rnl_node %d (%s) has clock %d (%s) with dont_touch flag... don't touch",
                                  node.get_id(), name().c_str(), src->get_id(),
                                  tdb_node_name(src, src->get_netlist()).c_str());
                // The loop goes on after a hit so that the debug log names each flagged source.
                // The reason can therefore be added more than once, and the result is not checked.
                dt.add_reason(16);
            }
        }
    }
    const RTM_SKIP *skip = mgr.get_skip();
    // In depopulation a useless node is always held. In the other flows it is held only while
    // RTM_SKIP_USELESS_NODES is off.
    if (skip && skip->is_useless_node(node) && (mgr.is_depop_mode() || !RTM_SKIP_USELESS_NODES)) {
        if (debug)
            rtm_dbg_print("rnl_node %d (%s) is skipped... don't touch", node.get_id(), name().c_str());
        add_must(dt, 51);
    }
    // Masks are not applied here: a site whose reasons are all masked still answers true, so its
    // entry is stored and can be reported.
    return dt.m_types.any();
}

// Works in three steps: prepare shared host data on this thread, judge the sites in parallel, then
// verify that no worker initialised the family interface data. Anything new that a rule reads and
// the host creates lazily belongs in the first step.
void determine_slot_dont_touches(RTM_DONT_TOUCH_MGR &mgr, const AMM_ATOM_MOD_MANAGER *amm)
{
    GEN_PROFILER profile("RTM", "determine_slot_dont_touches");
    RTM_ASSERT(mgr.get_hipi_slot_mgr() != nullptr && mgr.get_rnl_netlist() != nullptr);
    const RTM_HIPI_SLOT_MGR &slots = *mgr.get_hipi_slot_mgr();
    const RTM_RNL_NETLIST &view = *mgr.get_rnl_netlist();
    {
        GEN_PROFILER setup("RTM", "Intialize environment before parallel DT processing");
        sta_get_db_mgr(false)->initialize(false);
        rtm_get_or_create_a2c_interface();
    }
    // The returned pointer is not needed; the call makes the calculator exist before the workers
    // start, so they find it ready instead of meeting at the critical section that creates it.
    mgr.get_slack_calculator();

    // The counter is read before and after the parallel part. An increase means a worker triggered
    // the lazy initialisation, and the check at the end stops the run.
    const uint64_t cga_accessor_drl_init_counter_before = CGA_INTERFACE::cga_family_interface_drl_data_init_counter();
    {
        GEN_PROFILER parallel("RTM", "Parallel Processing");
        const int n = view.get_node_count();
        tbb::parallel_for(
            tbb::blocked_range<int>(0, n, 1),
            [&](const tbb::blocked_range<int> &range) {
                // One vector per range saves allocations; determine_slot_dont_touch empties it for
                // each site.
                std::vector<RTM_DONT_TOUCH> extra;
                for (int id = range.begin(); id != range.end(); ++id) {
                    const RNL_NODE node = view.get_node(id);
                    if (node.is_null() || !slots.is_node_keeper_site(node))
                        continue;
                    RTM_DONT_TOUCH dt;
                    // A site without reasons is dropped together with anything in extra; neighbour
                    // entries are stored only alongside an entry of the site itself.
                    if (!determine_slot_dont_touch(mgr, node, amm, dt, extra))
                        continue;
                    // The rule chain leaves the id unset. It must be filled in before the insert,
                    // which picks the map and the key from the entry's ids and reasons.
                    dt.m_hipi_slot_id = slots.get_anchor_id_of_keeper(node);
                    {
                        // The lock covers the insert, the lookup and the mask update as one step.
                        // The plain add is used inside it because a tbb::spin_mutex is not
                        // recursive: add_dont_touch_reason_locked here would wait for itself
                        // forever.
                        tbb::spin_mutex::scoped_lock guard(mgr.get_lock());
                        mgr.add_dont_touch_reason(dt);
                        // A reason-37 entry of a neighbour may have been stored first: the
                        // slot's own masks must reach the stored entry whatever the order.
                        RTM_DONT_TOUCH &stored = mgr.find_slot_dont_touch_by_id(dt.m_hipi_slot_id);
                        // Or-ing only ever adds bits, so the result does not depend on which
                        // worker came first: a stored mask of binary 0100 and this site's 0010
                        // give 0110 either way.
                        stored.m_ignore_mask |= dt.m_ignore_mask;
                        stored.m_keep_set |= dt.m_keep_set;
                    }
                    // Runs after the guard's scope has closed, because each of these calls takes
                    // the same lock.
                    for (const RTM_DONT_TOUCH &e : extra)
                        mgr.add_dont_touch_reason_locked(e);
                }
            },
            tbb::auto_partitioner());
    }
    const uint64_t cga_accessor_drl_init_counter_after = CGA_INTERFACE::cga_family_interface_drl_data_init_counter();
    RTM_CHECK_TEXT(cga_accessor_drl_init_counter_before == cga_accessor_drl_init_counter_after,
                   "cga_accessor_drl_init_counter_before == cga_accessor_drl_init_counter_after");
}

// ---------------------------------------------------------------------------------------------
// The dual-graph pass

void determine_rdg_node_dont_touches_of_node(RTM_DONT_TOUCH_MGR &mgr, RNL_NODE node, const RTM_DUAL_GRAPH &graph,
                                             RTM_CONSTRAINT_GRAPH *constraint_graph,
                                             const std::vector<int> &rnl_to_rdg)
{
    // Prediction mode keeps its entries per host timing node and has its own parallel pass, so
    // dual-graph entries must not be made there.
    RTM_CHECK_TEXT(!mgr.is_racad_mode(), "!m_racad_mode");
    const RTM_HIPI_SLOT_MGR &slots = *mgr.get_hipi_slot_mgr();
    const RTM_RNL_NETLIST &view = *mgr.get_rnl_netlist();
    const bool keeper = slots.is_node_keeper_site(node);
    // Null both for a node that is not a register site and for a site whose slot has no edge in
    // the dual graph; the code below has to cope with either.
    const RDG_EDGE *slot_edge = keeper ? edge_of_keeper(graph, slots, node) : nullptr;

    // Read-only partition. Routing-element nodes may live in the engine netlist only.
    const TDB_NODE *tdb_node = view.get_tdb_node(node);
    const CDB_ATOM_NODE *atom = nullptr;
    // The atom behind the output term is preferred, then the one behind the input term. Without a
    // timing node, or with one that has no term, the netlist view is asked, and the result may
    // still be null.
    if (tdb_node && tdb_node->get_oterm())
        atom = tdb_node->get_oterm()->get_node();
    else if (tdb_node && tdb_node->get_iterm())
        atom = tdb_node->get_iterm()->get_node();
    else
        atom = atom_of_rnl_node(node, view);
    if (atom && !atom->is_modifiable()) {
        RTM_DONT_TOUCH dt;
        check_read_only_partition(atom, dt, true);
        std::vector<RDG_NODE_ID> ids;
        // A register site lies on a dual-graph edge, not on a node, so the nodes at both ends are
        // held: for an edge from node 4 to node 9, both get the entry. With both ends fixed, the
        // number of registers on the edge cannot change.
        if (keeper) {
            if (slot_edge) {
                ids.push_back(slot_edge->get_src_node_id());
                ids.push_back(slot_edge->get_dst_node_id());
            }
        } else if (const int r = rdg_node_of(rnl_to_rdg, node.get_id()); r != RDG_INVALID_NODE_ID) {
            ids.push_back(r);
        }
        for (RDG_NODE_ID r : ids) {
            if (dt_debug())
                rtm_dbg_print("Setting read-only dt for rdg node id %d", r);
            // One entry serves for both ends. The insert stores a copy, so changing the id for the
            // next round leaves the stored entry alone.
            dt.m_rdg_node_id = r;
            mgr.add_dont_touch_reason(dt);
            mgr.add_rdg_node_atom(node, r);
            // Here the constraint is added without asking is_rdg_node_dont_touch first, unlike in
            // add_fanin_fanout_dont_touch, so masks on the stored entry do not lift it.
            if (constraint_graph)
                constraint_graph->add_node_unmovable_constraint(r);
        }
    }

    // Fan-in and fan-out restriction.
    if (!RTM_NO_RETIME_ACROSS_FANIN_FANOUT)
        return;
    const bool debug = dt_debug();
    if (keeper) {
        const int fanins = count_up_to_two(view.fanin_edges(node));
        const int fanouts = count_up_to_two(view.fanout_edges(node));
        if (!slot_edge)
            return;
        const RDG_NODE_ID src = slot_edge->get_src_node_id();
        const RDG_NODE_ID dst = slot_edge->get_dst_node_id();
        // Several fan-ins hold the node before the register, several fan-outs the node after it. A
        // site with 3 fan-ins and 1 fan-out counts as 2 and 1, so only the edge's source gets
        // reason 34.
        if (fanins >= 2 && src != RDG_INVALID_NODE_ID) {
            if (debug)
                rtm_dbg_print("> 1 input for rnl_node %d (%s) (rdg %d)... don't touch", node.get_id(),
                              rnl_node_name(node, view).c_str(), src);
            add_fanin_fanout_dont_touch(mgr, node, src, constraint_graph);
        }
        if (fanouts >= 2 && dst != RDG_INVALID_NODE_ID) {
            if (debug)
                rtm_dbg_print("> 1 output for rnl_node %d (%s) (rdg %d)... don't touch", node.get_id(),
                              rnl_node_name(node, view).c_str(), dst);
            add_fanin_fanout_dont_touch(mgr, node, dst, constraint_graph);
        }
        return;
    }
    const int r = rdg_node_of(rnl_to_rdg, node.get_id());
    if (r == RDG_INVALID_NODE_ID)
        return;
    const RDG_NODE &rdg = graph.get_node(r);
    const int ins = count_rdg_edges_up_to_two(rdg.begin_in_edges(graph), rdg.end_in_edges(graph));
    const int outs = count_rdg_edges_up_to_two(rdg.begin_out_edges(graph), rdg.end_out_edges(graph));
    // A side is acceptable with no edge, or with a single edge that is not of variable latency.
    // One plain input passes; one variable-latency input, or two inputs of any kind, puts reason
    // 34 on the node.
    const bool inputs_ok = ins == 0 || (ins == 1 && !rdg.is_variable_latency_type(IN_VLAT));
    const bool outputs_ok = outs == 0 || (outs == 1 && !rdg.is_variable_latency_type(OUT_VLAT));
    if (inputs_ok && outputs_ok)
        return;
    if (debug)
        rtm_dbg_print("> 1 input/output for rdg_node %d from rnl_node %d (%s)... don't touch", r, node.get_id(),
                      rnl_node_name(node, view).c_str());
    add_fanin_fanout_dont_touch(mgr, node, r, constraint_graph);
}

void determine_rdg_node_dont_touches(RTM_DONT_TOUCH_MGR &mgr, const RTM_DUAL_GRAPH &graph,
                                     RTM_CONSTRAINT_GRAPH *constraint_graph, const std::vector<int> &rnl_to_rdg,
                                     AMM_ATOM_MOD_MANAGER *amm)
{
    GEN_PROFILER profile("RTM", "determine_rdg_node_dont_touches");
    RTM_CHECK_TEXT(constraint_graph != nullptr || mgr.is_racad_mode(), "constraint_graph != nullptr || m_racad_mode");
    const RTM_HIPI_SLOT_MGR &slots = *mgr.get_hipi_slot_mgr();
    const RTM_RNL_NETLIST &view = *mgr.get_rnl_netlist();

    // Answers only while the pass asks; the previous mode comes back at the end (also when a
    // check below stops the pass with an exception in a test host).
    struct QUERY_MODE
    {
        // The initialiser below switches query mode on and keeps the value set_query_mode returns
        // as the mode to restore. A null manager is allowed and nothing is switched.
        AMM_ATOM_MOD_MANAGER *amm;
        bool previous;
        ~QUERY_MODE()
        {
            if (amm)
                amm->set_query_mode(previous);
        }
    } query{amm, amm ? amm->set_query_mode(true) : false};

    const int n = view.get_node_count();
    for (int id = 0; id < n; ++id) {
        const RNL_NODE node = view.get_node(id);
        if (node.is_null())
            continue;
        // Runs for register sites too, since read-only partitions and fan-in or fan-out limits
        // reach the nodes at the ends of their edges. Their remaining rules were applied in the
        // slot pass, so the loop skips them afterwards.
        determine_rdg_node_dont_touches_of_node(mgr, node, graph, constraint_graph, rnl_to_rdg);
        if (slots.is_node_keeper_site(node))
            continue;
        const int r = rdg_node_of(rnl_to_rdg, id);
        if (r == RDG_INVALID_NODE_ID)
            continue;
        RTM_DONT_TOUCH dt;
        if (!mgr.determine_node_dont_touch(node, amm, dt))
            continue;
        // An entry may carry one kind of node id only. The rules must have left the timing-node id
        // unset, or the entry would not be clearly keyed by the dual-graph node set next.
        RTM_CHECK_TEXT(dt.m_tdb_node_id == TDB_ILLEGAL_ID, "m_tdb_node_id == TDB_ILLEGAL_ID");
        dt.m_rdg_node_id = r;
        mgr.add_rdg_node_atom(node, r);
        // Several netlist nodes can map to one dual-graph node: if nodes 12 and 15 both map to 3,
        // their reasons merge into the entry of 3. The plain add is enough as this loop is serial.
        mgr.add_dont_touch_reason(dt);
        // Asked after the merge, so the answer reflects the stored entry with its masks and not
        // just this node's reasons.
        if (mgr.is_rdg_node_dont_touch(r) && constraint_graph)
            constraint_graph->add_node_unmovable_constraint(r);
    }
}

void determine_rdg_node_dont_touches_prl(RTM_DONT_TOUCH_MGR &mgr, const TDB_NETLIST *tdb,
                                         const AMM_ATOM_MOD_MANAGER *amm)
{
    GEN_PROFILER profile("RTM", "determine_rdg_node_dont_touches_prl");
    RTM_CHECK_TEXT(mgr.is_racad_mode(), "m_racad_mode");
    RTM_ASSERT(tdb != nullptr);
    const RTM_HIPI_SLOT_MGR &slots = *mgr.get_hipi_slot_mgr();
    const RTM_RNL_NETLIST &view = *mgr.get_rnl_netlist();
    tbb::parallel_for(
        tbb::blocked_range<int>(0, tdb->get_node_count(), 1),
        [&](const tbb::blocked_range<int> &range) {
            for (int id = range.begin(); id != range.end(); ++id) {
                // Ids without a live node give null and are passed over.
                const TDB_NODE *tdb_node = tdb->get_live_node(id);
                if (!tdb_node)
                    continue;
                const RNL_NODE node = view.get_rnl_node_of_tdb_node(tdb_node);
                RTM_CHECK_TEXT(!node.is_null(), "rnl_node");
                // Register sites belong to the slot pass and are stored by slot id; judging them
                // here would give them a second entry under their timing node.
                if (slots.is_node_keeper_site(node))
                    continue;
                RTM_DONT_TOUCH dt;
                if (!mgr.determine_node_dont_touch(node, amm, dt))
                    continue;
                RTM_CHECK_TEXT(dt.m_rdg_node_id == RDG_INVALID_NODE_ID, "m_rdg_node_id == RDG_INVALID_NODE_ID");
                dt.m_tdb_node_id = tdb_node->get_id();
                mgr.add_dont_touch_reason_locked(dt);
            }
        },
        tbb::auto_partitioner());
}

// ---------------------------------------------------------------------------------------------
// Clean-up

bool RTM_DONT_TOUCH_MGR::remove_empty_dont_touches(const RTM_DONT_TOUCH &dt)
{
    // Masked reasons still count as reasons, so an entry whose reasons are all masked is kept.
    if (dt.m_types.any())
        return false;
    ENTRY_MAP *map;
    int32_t key;
    // The reason set is empty here, so the ids do most of the choosing. With neither node id set
    // and the slot group, the slot map is used; a dual-graph id selects the dual-graph map; what
    // remains is a timing-node entry, which exists in node mode only.
    if (dt.m_rdg_node_id == RDG_INVALID_NODE_ID && dt.m_tdb_node_id == TDB_ILLEGAL_ID &&
        RTM_DONT_TOUCH::get_type_group_of_reasons(dt.m_types, is_node_mode()) == RTM_DONT_TOUCH::HIPI_SLOT_TYPE) {
        map = &m_hipi_slot_dont_touch;
        key = dt.m_hipi_slot_id;
    } else if (dt.m_rdg_node_id == RDG_INVALID_NODE_ID) {
        check_node_mode();
        map = &m_tdb_node_dont_touch;
        key = dt.m_tdb_node_id;
    } else {
        // A dual-graph entry must carry no other id, otherwise it would be unclear which stored
        // entry is meant.
        RTM_CHECK_TEXT(dt.m_tdb_node_id == TDB_ILLEGAL_ID, "m_tdb_node_id == TDB_ILLEGAL_ID");
        RTM_CHECK_TEXT(dt.get_hipi_slot_id() == RTM_HIPI_SLOT::INVALID_SLOT_ID,
                       "dt.get_hipi_slot_id() == RTM_HIPI_SLOT::INVALID_SLOT_ID");
        map = &m_rdg_node_dont_touch;
        key = dt.m_rdg_node_id;
    }
    if (!map->contains(key))
        return false;
    // The text first: the caller may hand in the stored entry itself.
    if (dt_debug())
        rtm_dbg_print("Remove DT because empty: %s", dt.to_string(m_hipi_slot_mgr, nullptr, nullptr, is_node_mode()).c_str());
    // The key is a copy, so erasing works even when dt is the stored entry. In that case dt is
    // gone afterwards and must not be read.
    map->erase(key);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Atom tagging

void tag_atoms_with_dont_touch_reasons(const RTM_DONT_TOUCH_MGR &mgr, CDB_ATOM_NETLIST *atom_netlist)
{
    // Read once, at the first call; a later change of the setting has no effect in the same
    // process.
    static const bool s_log = cfg_is_on("fitter_log_criticality_verbose", false);
    RTM_ASSERT(atom_netlist != nullptr);
    const DTRAIT::TRAIT_DEF *def = CUT_DA_UTIL::get_rtm_dont_touch_trait_def();
    DTRAIT::TRAIT_TABLE &traits = DTRAIT::GLOBAL_TRAIT_TABLE_ACCESSOR::get();
    // A trait of the annotation category may be written on any atom. For other categories each
    // atom is checked to be modifiable before its value is cleared or set.
    const bool annotation = def->get_category() == DTRAIT::CATEGORY_ANNOTATION;

    // The clearing goes over the whole hierarchy first, so an atom whose slot no longer has an
    // entry does not keep the code of an earlier run.
    for (CDB_ATOM_NODE *atom : atom_netlist->nodes(CDB_TRAVERSE_HIER)) {
        RTM_ASSERT(atom != nullptr);
        if (!annotation)
            atom->check_is_modifiable_or_die();
        traits.reset_value_impl(def, DTRAIT::BASIC_ENABLE<CDB_ATOM_NODE>::dtrait_id(atom));
    }

    const RTM_HIPI_SLOT_MGR *slots = mgr.get_hipi_slot_mgr();
    RTM_ASSERT(slots != nullptr);
    // Only slot entries are written to atoms; reasons kept per dual-graph node or per timing node
    // do not reach the trait.
    for (const auto &kv : mgr.get_hipi_slot_dont_touch_map()) {
        const RTM_DONT_TOUCH &dt = kv.second;
        if (dt.m_types.none())
            continue;
        const RTM_HIPI_SLOT slot = slots->get_slot_from_slot_id(dt.m_hipi_slot_id);
        CDB_ATOM_NODE *atom = slot.get_atom_node(*slots);
        // A slot need not have an atom; its reasons then stay in the store alone.
        if (!atom)
            continue;
        if (!annotation)
            atom->check_is_modifiable_or_die();
        // Bit i stands for reason i and masks are not applied. Reasons 18 and 36 together give
        // 2^18 + 2^36 = 262144 + 68719476736 = 68719738880, which is why the value needs 64 bits.
        const uint64_t code = dt.m_types.to_ullong();
        traits.set_value_impl(def, DTRAIT::BASIC_ENABLE<CDB_ATOM_NODE>::dtrait_id(atom),
                              static_cast<DTRAIT::TRAIT_VALUE>(code));
        if (s_log)
            rtm_dbg_print("Kov tag atom %s with DT: %s, code=%llu", atom->get_string_hpath().c_str(),
                          dt.get_types_string().c_str(), static_cast<unsigned long long>(code));
    }
}
