// The all-paths heuristic search (see rtm_timing_analysis.h): with
// RTM_ALL_PATHS_HEURISTIC_CONSTRAINTS, the other timing paths that leave a constrained node in the
// same direction are walked depth first, within per-node edge limits, and each is handed to the
// heuristic pass as if it were the base path. The walked path is kept as a constraint history;
// the prefix an earlier path covered is not examined again.
#include <algorithm>
#include <string>
#include <vector>

#include "h/ztl_hash_set_lite_sys.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/support/cfg/cfg.h"
#include "host/support/msg/msg_debug.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "config/rtm_cfg.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "graphs/rtm_dual_graph.h"
#include "netlist/rtm_tdb_node_tests.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "timing/rtm_timing_analysis.h"

namespace {

// The configuration switch alone is not enough: the host's message system must be initialised
// before it is asked whether debug messages are on, and the order of the tests guarantees that.
bool extra_verbose()
{
    return RTM_CFG::RTM_NETLIST_TIMING_ANALYSIS_EXTRA_VERBOSE && msg_initialized() && MSG_D::debug_messages_enabled();
}

// These four limits are read from the configuration at their first call and then held in a
// function-local static, so a setting changed later in the process has no effect. A value may be
// negative; limit_all_paths_edges clamps it to zero.
int max_edges() { static const int v = cfg_get_int_value("rtm_all_paths_heuristic_max_edges", 10); return v; }
int max_depth() { static const int v = cfg_get_int_value("rtm_all_paths_heuristic_max_depth", 10); return v; }
int max_edges_deep() { static const int v = cfg_get_int_value("rtm_all_paths_heuristic_max_edges_deep", 1); return v; }
int max_ram_dsp_edges() { static const int v = cfg_get_int_value("rtm_all_paths_heuristic_max_ram_dsp_edges", 3); return v; }

bool is_block(const CDB_ATOM_NODE *atom) { return atom && (atom->is_ram() || atom->is_mac()); }

// One level of the depth-first walk: the candidate edges out of one node, the index of the next
// one to try, and the edge by which the walk entered that node (null for the start). The two sizes
// are the lengths of the shared history and atom list when the level was pushed; cutting both back
// to them undoes what a finished branch appended.
struct ALL_PATHS_STACK_ENTRY
{
    RTM_NODE_PATH_VEC m_vec;
    TDB_EDGE *m_edge = nullptr;
    size_t m_index = 0;
    size_t m_history_size = 0;
    size_t m_fast_forward_atoms_size = 0;
};

} // namespace

// Shrinks the list to the smallest limit that applies and keeps its front, which get_node_paths
// has sorted worst slack first. With the default settings, 14 edges become 10 at depth 10, 1 at
// depth 11, and 3 at depth 10 when a RAM or MAC is involved. A limit of zero or below empties the
// list.
void RTM_TIMING_ANALYSIS::limit_all_paths_edges(RTM_NODE_PATH_VEC &edges, size_t depth) const
{
    size_t n = std::min<size_t>(static_cast<size_t>(std::max(max_edges(), 0)), edges.size());
    if (depth > static_cast<size_t>(std::max(max_depth(), 0)))
        n = std::min<size_t>(static_cast<size_t>(std::max(max_edges_deep(), 0)), n);
    if (!edges.empty()) {
        // The edges of a list share the node they were collected for, so the first edge settles
        // whether that node is a block. The far end is examined for this first edge only.
        const TDB_EDGE *first = edges.front().m_edge;
        const TDB_NODE *src = first->get_src_node(), *dst = first->get_dst_node();
        if (is_block(src ? src->get_atom() : nullptr) || is_block(dst ? dst->get_atom() : nullptr))
            n = std::min<size_t>(static_cast<size_t>(std::max(max_ram_dsp_edges(), 0)), n);
    }
    edges.resize(n);
}

// One history and one atom list serve the whole walk, and the stack entries say how far to cut
// them back when a branch is done. Edges are tried worst slack first, so the first path to finish
// is expected to be the base path: it is compared with base_history and not passed on. Later
// finished paths go to add_heuristic_and_internal_constraints. Delays in the history count from
// the start node; base_delay is handed over separately.
void RTM_TIMING_ANALYSIS::get_all_paths(const TDB_NODE *start, const TDB_NODE *other, const CDB_ATOM_OTERM *clock_oterm,
                                        const CONSTRAINT_HISTORY_VEC &base_history, const RTM_SLACK &base_slack,
                                        int32_t base_delay, int dir, int32_t super_ct, int32_t requirement,
                                        const RTM_SLACK &setup_threshold, const RTM_SLACK &heuristic_threshold)
{
    (void)setup_threshold;
    RTM_CHECK_TEXT(!RTM_CFG::RTM_NETLIST_EXPAND_TDB_RES, "!RTM_CFG::RTM_NETLIST_EXPAND_TDB_RES");
    const RTM_RNL_NETLIST &v = view();
    const RTM_NETLIST *rtm = v.get_rtm_netlist();
    const bool forward = dir != RTM_TA_BACKWARD;
    rtm_dbg_print("get_all_paths: searching %s from %s (base slack %s; base delay %d)", forward ? "forward" : "backward",
                  node_name(start).c_str(), base_slack.to_string().c_str(), base_delay);
    dump_history(base_history, "Base history:");
    // How many registers a path may run through. At 0 the first timing node reached ends the path.
    // At 1 that node is reached with num_reg still 0 and may be passed; the edge leaving it raises
    // num_reg to 1, so the next timing node ends the path.
    const int32_t reg_limit = m_extended_heuristics ? 1 : 0;
    bool first_path = true;
    // Set when a branch is given up. It matters only until the first path finishes: that path may
    // then differ from the base path, so it is handed to the heuristic pass instead of being
    // compared.
    bool dead_end = false;
    size_t previously_processed = 0;
    CONSTRAINT_HISTORY_VEC history;
    RTM_FAST_FORWARD_ATOMS atoms;
    std::vector<ALL_PATHS_STACK_ENTRY> stack;
    // Ids stay in the set on backtracking, so a node is entered at most once in the whole search,
    // not once per path. Where branches meet again, only the first to arrive goes on, which keeps
    // the path count from multiplying at reconvergence.
    ZTL_HASH_SET_LITE<uint32_t> visited;
    const RNL_NODE rnl_start = v.get_rnl_node_of_tdb_node(start);
    const RNL_NODE rnl_other = v.get_rnl_node_of_tdb_node(other);
    const TDB_CORNER *corner = setup_corner();
    const int corner_index = setup_corner_index();
    auto indent = [&] { return std::string(4 * stack.size(), ' '); };
    auto dump_list = [&](const TDB_NODE *n, const RTM_NODE_PATH_VEC &list) {
        if (!extra_verbose())
            return;
        rtm_dbg_print("%sEdge list for %s:", indent().c_str(), node_name(n).c_str());
        for (const RTM_NODE_PATH &p : list)
            rtm_dbg_print("%s    [%5d] %s", indent().c_str(), p.m_slack.m_value, edge_name(p.m_edge).c_str());
    };

    {
        ALL_PATHS_STACK_ENTRY first;
        first.m_vec = get_node_paths(start, dir, false, super_ct, requirement, true);
        limit_all_paths_edges(first.m_vec, 0);
        dump_list(start, first.m_vec);
        if (!first.m_vec.empty())
            stack.push_back(std::move(first));
    }
    while (!stack.empty()) {
        // This reference points into the vector, and the push_back at the end of the loop may move
        // the elements. Everything needed from the entry is therefore copied out before then.
        ALL_PATHS_STACK_ENTRY &top = stack.back();
        if (top.m_index >= top.m_vec.size()) {
            stack.pop_back();
            continue;
        }
        // A second or later edge of this level: drop what the previous branch appended. If the
        // level was pushed at history size 4 and the branch grew it to 9, the history is cut back
        // to 4 and the new branch writes from index 4 on.
        if (top.m_index > 0) {
            RTM_CHECK_TEXT(top.m_history_size <= history.size(), "entry.m_history_size <= history.size()");
            RTM_CHECK_TEXT(top.m_fast_forward_atoms_size <= atoms.size(),
                           "entry.m_fast_forward_atoms_size <= fast_forward_atoms.size()");
            history.resize(top.m_history_size);
            atoms.resize(top.m_fast_forward_atoms_size);
            previously_processed = top.m_history_size;
        } else {
            RTM_CHECK_TEXT(history.size() == top.m_history_size, "history.size() == entry.m_history_size");
        }
        RTM_CHECK_TEXT(top.m_index < top.m_vec.size(), "entry.m_index < entry.m_vec.size()");
        // The index moves on before any of the continue statements below can run; otherwise an
        // abandoned edge would be tried again without end.
        TDB_EDGE *edge = top.m_vec[top.m_index++].m_edge;
        TDB_EDGE *entry_edge = top.m_edge;
        const TDB_NODE *left = forward ? edge->get_src_node() : edge->get_dst_node();
        const TDB_NODE *next = far_node(edge, dir);
        if (!visited.insert(static_cast<uint32_t>(next->get_id())).second) {
            dead_end = true;
            if (extra_verbose())
                rtm_dbg_print("%s    Visited", indent().c_str());
            continue;
        }
        // Delay and register count are resumed from the last history entry, so cutting the history
        // back restores them as well.
        int32_t delay = history.empty() ? 0 : history.back().get_delay();
        int32_t num_reg = history.empty() ? 0 : history.back().get_num_reg();
        // A register is counted when the walk leaves it, not when it arrives. With one entry on
        // the stack the edge leaves the start node, which is not counted.
        if (rtm_is_timing_node(left) && stack.size() > 1)
            ++num_reg;

        // The edge's delay, through the routing elements the host edge stands for.
        int32_t last_added = 0;
        auto max_delay = [&](const TDB_EDGE *e) {
            const int32_t d = e->get_delay(TDB_MAX, TDB_DELAY_EDGE_BOTH, corner);
            return d == static_cast<int32_t>(0x80000001u) || d == 0x7fffffff ? 0 : d;
        };
        // The host delay can be used directly when there is no RTM netlist, when the edge has its
        // own RTM counterpart, or when it carries the added-delay flag. Otherwise the edge stands
        // for a chain of RTM edges, whose delays are summed and whose inner nodes also enter the
        // history.
        if (!rtm || rtm->get_rtm_edge_of_tdb_edge(edge->get_id()) || (edge->get_flags() & TDB_EDGE_FLAG_ADDED_TPD)) {
            last_added = max_delay(edge);
            delay += last_added;
        } else {
            const RTM_NODE *from = rtm->get_rtm_node_of_tdb_node(left->get_id());
            const RTM_NODE *to = rtm->get_rtm_node_of_tdb_node(next->get_id());
            RTM_CHECK_TEXT(from != nullptr, "current_rtm_node != nullptr");
            RTM_CHECK_TEXT(to != nullptr, "next_rtm_node != nullptr");
            const std::vector<const RTM_EDGE *> chain = find_rtm_re_edges_between(from, to, dir);
            if (chain.empty()) {
                rtm_dbg_print("Couldn't get rtm re edges between %s and %s", node_name(left).c_str(),
                              node_name(next).c_str());
                if (!RTM_CFG::RTM_HANDLE_SCC_EDGES_AS_NO_RE) {
                    dead_end = true;
                    continue;
                }
                last_added = max_delay(edge);
                delay += last_added;
            } else {
                // The last edge is left to the code below, because its far node is next and gets
                // its entry after the register corrections. From a delay of 500, a chain of 100,
                // 40 and 60 adds entries at 600 and 640 and leaves delay at 700 with last_added
                // 60.
                for (size_t i = 0; i + 1 < chain.size(); ++i) {
                    const int32_t d = rtm->get_edge_delay(chain[i], TDB_MAX, TDB_DELAY_EDGE_BOTH, corner_index);
                    delay += d == static_cast<int32_t>(0x80000001u) ? 0 : d;
                    const RTM_NODE *far = forward ? rtm->get_dst_node(chain[i]) : rtm->get_src_node(chain[i]);
                    collect_fast_forward_atom(RNL_NODE::of(far), atoms);
                    history.emplace_back(RNL_NODE::of(far), delay, num_reg, static_cast<int32_t>(atoms.size()));
                }
                const RTM_EDGE *last = chain.back();
                const int32_t d = rtm->get_edge_delay(last, TDB_MAX, TDB_DELAY_EDGE_BOTH, corner_index);
                last_added = d == static_cast<int32_t>(0x80000001u) ? 0 : d;
                delay += last_added;
                const RTM_NODE *far = forward ? rtm->get_dst_node(last) : rtm->get_src_node(last);
                const TDB_NODE *reached = far ? rtm->tdb_node_from_rtm_node(far) : nullptr;
                if (!reached)
                    RTM_INTERNAL_ERROR("last rtm node %s has no tdb map", far ? rtm->get_node_name(far).c_str() : "NULL");
                if (reached != next)
                    RTM_INTERNAL_ERROR("expected %s but ended with %s", node_name(next).c_str(), node_name(reached).c_str());
            }
        }
        const RNL_NODE rnl_next = v.get_rnl_node_of_tdb_node(next);
        if (rnl_next.is_null())
            RTM_INTERNAL_ERROR("not rtm node for next tdb node %s", node_name(next).c_str());
        // Atoms are collected before the history entry is made, so the atom count stored in the
        // entry includes what this node contributed.
        collect_fast_forward_atom(rnl_next, atoms);
        const bool left_ff = (left->get_flags() & TDB_NODE_FLAG_REGISTER) != 0;
        // An edge into a register-like node (flip-flop, latch or I/O pin), or out of one passed on the
        // walk, adds no delay of its own, as the history's verification counts it.
        const RNL_NODE rnl_left_node = v.get_rnl_node_of_tdb_node(left);
        const bool left_keeper = left_ff || (!rnl_left_node.is_null() && rnl_left_node.is_keeper());
        // Only the last segment is taken back, not the whole chain: 700 with last_added 60 becomes
        // 640. The num_reg test leaves the delay of edges out of the start node in place.
        if ((next->get_flags() & TDB_NODE_FLAG_REGISTER) || rnl_next.is_keeper() || (num_reg > 0 && left_keeper))
            delay -= last_added;
        if (left_ff) {
            const RNL_NODE rnl_left = v.get_rnl_node_of_tdb_node(left);
            bool counted = true;
            if (is_keeper_site(rnl_left)) {
                const RTM_HIPI_SLOT slot = slot_of(rnl_left);
                counted = slot.get_type() != RTM_NODE_TYPE_ITERM && slot.get_type() != RTM_NODE_TYPE_RE &&
                          !slot.is_hipi_placeholder();
            }
            // The arguments are the edge into the register, then the edge out of it. Walking
            // backward, the edge being taken is the one going in, so the two swap. At the start
            // node entry_edge is null.
            if (counted)
                delay += forward ? get_ff_micro_delay(entry_edge, edge) : get_ff_micro_delay(edge, entry_edge);
        }
        history.emplace_back(rnl_next, delay, num_reg, static_cast<int32_t>(atoms.size()));

        const bool timing = rtm_is_timing_node(next);
        bool path_end = false;
        if (timing) {
            path_end = true;
            // The walk goes through a timing node only if it is a keeper site that is not marked
            // don't-touch, its slot has one of the listed types and is not virtual, and its edge
            // in the dual graph has a register minimum of 0. Without such an edge min_reg is -1,
            // which ends the path.
            if (num_reg < reg_limit) {
                RTM_CHECK_TEXT(!rnl_next.is_null(), "next_rnl_node");
                const bool site = is_keeper_site(rnl_next);
                const RTM_HIPI_SLOT slot = site ? slot_of(rnl_next) : RTM_HIPI_SLOT();
                const RTM_NODE_TYPE type = slot.get_type();
                const bool movable = site && !is_dont_touch_site(rnl_next) &&
                                     (type == RTM_NODE_TYPE_FF || type == RTM_NODE_TYPE_ITERM ||
                                      type == RTM_NODE_TYPE_RE || type == RTM_NODE_TYPE_FREE_FF ||
                                      type == RTM_NODE_TYPE_I_TERMINAL);
                const bool virt = site && slot.is_ce_loop_or_qfbk_ff();
                const RDG_EDGE *rdg = site ? get_rdg_edge_of_keeper(rnl_next) : nullptr;
                const int min_reg = rdg ? rdg->get_reg_min() : -1;
                if (movable && !virt && min_reg == 0)
                    path_end = false;
                else
                    rtm_dbg_print("Not extending node past node %s: %c movable %c virtual %c min_reg %d",
                                  node_name(next).c_str(), movable ? 'Y' : 'N', movable ? 'Y' : 'N',
                                  virt ? 'Y' : 'N', min_reg);
            }
        }
        if (path_end) {
            if (extra_verbose())
                dump_history(history, "all_paths history:");
            verify_history(history, dir);
            if (first_path) {
                first_path = false;
                if (!dead_end) {
                    // The base history holds no timing nodes, so they are filtered out of a copy
                    // before the comparison.
                    CONSTRAINT_HISTORY_VEC without_timing;
                    for (const CONSTRAINT_HISTORY_ENTRY &e : history)
                        if (!rtm_is_timing_node(v.get_tdb_node(e.get_node())))
                            without_timing.push_back(e);
                    RTM_CHECK_TEXT(compare_constraint_history_vec(base_history, without_timing),
                                   "compare_constraint_history_vec(rtm_base_history, new_history, rtm_netlist)");
                    continue;
                }
            }
            CONSTRAINT_HISTORY_VEC last_only;
            RTM_HEURISTIC_CALL call;
            call.origin = rnl_start;
            call.other = rnl_other;
            call.clock_oterm = clock_oterm;
            call.search_name = "all_paths";
            if (RTM_CFG::RTM_ALL_PATHS_HEURISTIC_CONSTRAINTS_REG_ONLY) {
                last_only.push_back(history.back());
                call.history = &last_only;
                call.history_lower_bound = 0;
            } else {
                call.history = &history;
                // The entry just appended guarantees a non-empty history, and the cap at size - 1
                // keeps at least the path's end point in the range examined.
                call.history_lower_bound = std::min(previously_processed, history.size() - 1);
            }
            call.base_slack = base_slack;
            call.start_delay = base_delay;
            call.dir = dir;
            call.super_ct = super_ct;
            call.requirement = requirement;
            call.heuristic_threshold = heuristic_threshold;
            call.atoms = &atoms;
            call.extra_guard = true;
            call.extended = false;
            add_heuristic_and_internal_constraints(call, setup_threshold);
            continue;
        }
        ALL_PATHS_STACK_ENTRY entry;
        entry.m_vec = get_node_paths(next, dir, false, super_ct, requirement, true);
        // No edge to follow and not a path end: the branch yields no path, and its entries are cut
        // off when an outer level takes its next edge.
        if (entry.m_vec.empty()) {
            if (first_path)
                dead_end = true;
            continue;
        }
        dump_list(next, entry.m_vec);
        // The stack size before the push is the depth of the new level: 0 was the start node, its
        // neighbours are at 1. A list cut to nothing is still pushed and is popped on the next
        // turn.
        limit_all_paths_edges(entry.m_vec, stack.size());
        entry.m_edge = edge;
        // Taken after next's own entry was appended, so backtracking to this level keeps the node
        // itself and removes only what lies beyond it.
        entry.m_history_size = history.size();
        entry.m_fast_forward_atoms_size = atoms.size();
        stack.push_back(std::move(entry));
    }
}
