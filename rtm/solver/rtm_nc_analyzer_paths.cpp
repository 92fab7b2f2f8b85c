// Negative-cycle analyzer: the paths of a chain and the kind of a cycle. The chain of a cycle is
// one long walk; here it is marked (critical sections, tight slots), reduced (repeated windings,
// critical loops), cut into paths of one direction each, extended to registers, marked short and
// long, and classified.
#include <algorithm>

#include "config/rtm_cfg.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "host/support/cfg/cfg.h"
#include "solver/rtm_nc_analyzer.h"

namespace {

using RANGE = std::pair<size_t, size_t>;

// The maximal runs of consecutive critical entries.
std::vector<RANGE> critical_ranges(const RTM_NC_ENTRY_PATH &path)
{
    // Both bounds of a range are inclusive, so the critical flags 0,1,1,0,1 give (1,2) and (4,4).
    // The ranges are disjoint, in rising order, and hold plain indices that any insertion or
    // erasure in the path makes stale.
    std::vector<RANGE> ranges;
    for (size_t i = 0; i < path.size();) {
        if (!path[i].m_is_critical) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j + 1 < path.size() && path[j + 1].m_is_critical)
            ++j;
        ranges.emplace_back(i, j);
        i = j + 1;
    }
    return ranges;
}

bool is_exception_entry(const RTM_NC_PATH_ENTRY &e)
{
    // An entry without a node edge is an ordinary node, so the null test must come before the type
    // is read.
    return e.m_node_edge != nullptr && e.m_node_edge->get_type() == RBF_EDGE::EXCEPTION;
}

bool same_node(const RTM_NC_PATH_ENTRY &a, const RTM_NC_PATH_ENTRY &b)
{
    // Two entries without a node count as equal here, and one with and one without as different.
    // Repeated windings may contain node-less constraint entries, which have to match each other;
    // same_valid_node rejects them instead.
    if (!a.has_node() || !b.has_node())
        return !a.has_node() && !b.has_node();
    return a.m_rnl_node == b.m_rnl_node;
}

// Both nodes valid and equal.
bool same_valid_node(const RTM_NC_PATH_ENTRY &a, const RTM_NC_PATH_ENTRY &b)
{
    return a.has_node() && b.has_node() && a.m_rnl_node == b.m_rnl_node;
}

// Reading the front entry is enough because split_chain_into_paths gives all entries of a path the
// same direction flag. An empty path counts as forward.
bool path_is_backward(const RTM_NC_ENTRY_PATH &p) { return !p.empty() && p.front().is_on_bwd_path(); }

bool is_critical_start_end_check_on()
{
    // The setting is read once, on the first call, and kept for the life of the process; a later
    // change of the configuration has no effect here.
    static const bool s_on = cfg_is_on("rtm_critical_chain_start_end_dev_assert", false);
    return s_on;
}

} // namespace

void RTM_NC_ANALYZER::mark_critical_sections(RTM_NC_ENTRY_PATH &chain) const
{
    // Counts the critical setup edges that are open at the current entry. It is raised before the
    // entry is marked and lowered after, so the entries at both ends of an edge are marked too,
    // and a nested edge does not close the section of the outer one.
    int c = 0;
    for (RTM_NC_PATH_ENTRY &e : chain) {
        if (rtm_nc_is_critical_setup_edge(e.m_start_edge))
            ++c;
        if (c > 0)
            e.m_is_critical = true;
        if (rtm_nc_is_critical_setup_edge(e.m_end_edge))
            --c;
    }
    // The marks are complete at this point; what follows only writes to the debug log.
    if (!is_critical_start_end_check_on())
        return;
    auto report = [&](const RTM_NC_PATH_ENTRY &e, const char *what) {
        if (e.m_is_critical && e.has_node() && (e.m_rnl_node.get_flags() & 0x18000u) == 0)
            rtm_dbg_print("NC_ANALYZER: Critical Section does not %s on a REG!: %s", what, node_name(e.m_rnl_node).c_str());
    };
    for (const RTM_NC_PATH_ENTRY &e : chain)
        report(e, "START");
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        report(*it, "END");
}

void RTM_NC_ANALYZER::remove_repeated_segments(RTM_NC_ENTRY_PATH &chain) const
{
    const std::vector<RANGE> ranges = critical_ranges(chain);
    // Windings are compared by node and by whether the entry is an exception, so an exception
    // entry does not match an ordinary entry on the same node.
    auto equal = [&](size_t x, size_t y) {
        return same_node(chain[x], chain[y]) && is_exception_entry(chain[x]) == is_exception_entry(chain[y]);
    };
    for (size_t i = 0; i < chain.size(); ++i) {
        // Holds the positions from i on that look like entry i, starting with i itself, so p[0] ==
        // i. The distance between neighbours in this list is the candidate length of one winding.
        std::vector<size_t> p;
        for (size_t j = i; j < chain.size(); ++j)
            if (equal(i, j))
                p.push_back(j);
        // An occurrence inside a critical section, and all those after it, are dropped from the
        // candidates. With p = {2,5,8} and the range (8,9), p becomes {2,5}. The first occurrence
        // is not tested, because it is the copy that stays.
        for (const RANGE &r : ranges)
            for (size_t k = 1; k < p.size(); ++k)
                if (p[k] >= r.first && p[k] <= r.second) {
                    p.resize(k);
                    break;
                }
        if (p.size() < 2)
            continue;
        const size_t period = p[1] - p[0];
        size_t m = 0;
        for (size_t k = 1; k < p.size(); ++k) {
            // One past the last entry of the winding that starts at p[k], assuming it is as long
            // as the one before. For p[k-1] = 2 and p[k] = 5 this is 8, so the chain needs at
            // least 8 entries; the check also keeps the offsets used below in bounds.
            const size_t end = 2 * p[k] - p[k - 1];
            if (chain.size() < end)
                break;
            if (p[k] - p[k - 1] != period)
                break;
            // Neighbouring exception entries on one node are not taken as windings of length one,
            // so a run of them survives.
            if (period == 1 && is_exception_entry(chain[p[k - 1]]) && is_exception_entry(chain[p[k]]))
                break;
            bool same = true;
            // Offset 0 is known to match from the building of p, so the comparison starts at 1.
            for (size_t o = 1; o < period && same; ++o)
                same = equal(p[k - 1] + o, p[k] + o);
            if (!same)
                break;
            // When another occurrence starts exactly at the end of this winding, that closing
            // entry is merged as well. It is the one extra entry that the removal below drops in
            // exchange for keeping p[1].
            const size_t len = period + ((k + 1 < p.size() && p[k + 1] == end) ? 1 : 0);
            // The first winding survives, so it takes over what the later copies carry before they
            // are erased.
            for (size_t o = 0; o < len; ++o)
                merge_entry(chain[p[0] + o], chain[p[k] + o]);
            m = k;
        }
        if (m >= 1) {
            // The half-open range [first, last) covers the windings after the first. In A B C A B
            // C, p = {0,3} and [3,6) goes, leaving A B C. In A B C A B C A, p = {0,3,6} and the
            // range shifts by one to [4,7), leaving A B C A, so the closing A stays next to the
            // winding it closes.
            size_t first = p[1];
            size_t last = 2 * p[m] - p[m - 1];
            if (m + 1 < p.size() && p[m + 1] == last) {
                ++first;
                ++last;
            }
            const size_t before = chain.size();
            chain.erase(chain.begin() + static_cast<std::ptrdiff_t>(first), chain.begin() + static_cast<std::ptrdiff_t>(last));
            rtm_dbg_print("Removed %d repeated segments, range [%d:%d] of %lu TDB node entries. There were %lu "
                          "duplicate(s) total seen.",
                          static_cast<int>(m), static_cast<int>(first), static_cast<int>(last),
                          static_cast<unsigned long>(before), static_cast<unsigned long>(p.size()));
        }
    }
}

void RTM_NC_ANALYZER::collect_tight_slot_nodes(const RTM_NC_ENTRY_PATH &chain, std::set<int> &short_path_slots,
                                               std::set<int> &restricted_slots) const
{
    // A section opens before its entry is tested and closes after, so the entries at both ends
    // take part. Only edges with a stored weight below 1 open or close it. This is a flag and not
    // a count, so the first closing edge ends it.
    bool inside = false;
    for (const RTM_NC_PATH_ENTRY &e : chain) {
        if (e.m_start_edge && rtm_nc_is_short_path_type(e.m_start_edge->get_type()) && e.m_start_edge->get_stored_weight() < 1)
            inside = true;
        // Collects the keeper sites in the section that hold no register. Both sets are only added
        // to, so the caller decides whether they start empty.
        if (inside && e.has_node() && is_keeper_site(e.m_rnl_node) && !has_register_kind_bits(e.m_rnl_node))
            short_path_slots.insert(e.m_rnl_node.get_id());
        if (e.m_end_edge && rtm_nc_is_short_path_type(e.m_end_edge->get_type()) && e.m_end_edge->get_stored_weight() < 1)
            inside = false;
        if (e.m_end_edge && e.m_end_edge->get_type() == RBF_EDGE::RESTRICT_SLOT_USE &&
            e.m_end_edge->get_stored_weight() < 1 && e.has_node())
            restricted_slots.insert(e.m_rnl_node.get_id());
    }
}

void RTM_NC_ANALYZER::split_chain_into_paths(const RTM_NC_ENTRY_PATH &chain, RTM_NC_ENTRY_PATH_LIST &paths) const
{
    // Closes a path of direction d. A backward path is reversed, so each stored path reads in
    // forward direction, and the flag of each entry is flipped to match. For a backward path the
    // front is therefore where the walk left it and the back where the walk entered it; the later
    // steps rely on this.
    auto finish = [&](RTM_NC_ENTRY_PATH &path, bool d) {
        if (d) {
            std::reverse(path.begin(), path.end());
            for (RTM_NC_PATH_ENTRY &e : path)
                e.m_is_bwd = !e.m_is_bwd;
        }
        for (RTM_NC_PATH_ENTRY &e : path) {
            e.m_is_on_bwd_path = d;
            // Critical marks are kept on forward paths only, so prune_critical_loops finds no
            // ranges on backward ones.
            if (d)
                e.m_is_critical = false;
        }
        paths.push_back(std::move(path));
        path.clear();
    };
    RTM_NC_ENTRY_PATH current;
    for (size_t i = 0; i < chain.size();) {
        // An entry and the exception entries that follow it form one step and are not separated by
        // a cut.
        size_t last = i;
        while (last + 1 < chain.size() && is_exception_entry(chain[last + 1]))
            ++last;
        const RTM_NC_PATH_ENTRY &a = chain[i];
        current.insert(current.end(), chain.begin() + static_cast<std::ptrdiff_t>(i),
                       chain.begin() + static_cast<std::ptrdiff_t>(last) + 1);
        const bool is_last_step = last + 1 == chain.size();
        // The cut falls where the next step runs the other way. Steps running F F F B B give the
        // entries 0,1,2 as a forward path and 2,3,4 as a backward one, stored as 4,3,2. Skipping
        // the first step means that, once a chain is cut, each path has at least two entries,
        // which join_first_and_last_paths checks for.
        if (i != 0 && !is_last_step && a.m_is_bwd != chain[last + 1].m_is_bwd) {
            const bool d = a.m_is_bwd;
            // The turning node belongs to both paths, so a copy starts the next one. It is taken
            // from the chain and is thus untouched by the flips in finish. If the step ended in an
            // exception entry, the copy loses that edge, or it would read as an exception at the
            // head of the new path.
            RTM_NC_PATH_ENTRY start = chain[last];
            if (last != i)
                start.m_node_edge = nullptr;
            finish(current, d);
            current.push_back(start);
        } else if (is_last_step) {
            finish(current, a.m_is_bwd);
        }
        i = last + 1;
    }
}

void RTM_NC_ANALYZER::join_first_and_last_paths(RTM_NC_ENTRY_PATH_LIST &paths) const
{
    // Neighbouring paths from the split alternate in direction, so with two paths the ends cannot
    // match in direction and with one there is nothing to join.
    if (paths.size() < 3)
        return;
    RTM_NC_ENTRY_PATH &first = paths.front();
    RTM_NC_ENTRY_PATH &last = paths.back();
    if (first.size() < 2)
        RTM_INTERNAL_ERROR("first_path.size() >= 2");
    if (last.size() < 2)
        RTM_INTERNAL_ERROR("last_path.size() >= 2");
    const RTM_NC_PATH_ENTRY &ff = first.front();
    const RTM_NC_PATH_ENTRY &ll = last.back();
    // The walk may have started in the middle of a forward path. The last path then ends on the
    // node where the first begins: X Y A and A B become X Y A B, with A merged into one entry. The
    // result stays at the end of the list.
    if (!ff.is_on_bwd_path() && !is_exception_entry(ff) && !ll.is_on_bwd_path() && !is_exception_entry(ll) &&
        same_valid_node(ff, ll)) {
        merge_entry(last.back(), first.front());
        last.insert(last.end(), first.begin() + 1, first.end());
        paths.erase(paths.begin());
        return;
    }
    const RTM_NC_PATH_ENTRY &fl = first.back();
    const RTM_NC_PATH_ENTRY &lf = last.front();
    // The same for a backward path. Its halves are stored reversed, so the first path's back meets
    // the last path's front, and the result stays at the start of the list.
    if (fl.is_on_bwd_path() && lf.is_on_bwd_path() && !is_exception_entry(fl) && !is_exception_entry(lf) &&
        same_valid_node(fl, lf)) {
        merge_entry(first.back(), last.front());
        first.insert(first.end(), last.begin() + 1, last.end());
        paths.pop_back();
    }
}

void RTM_NC_ANALYZER::extend_path_ends(RTM_NC_ENTRY_PATH_LIST &paths)
{
    if (paths.empty())
        return;
    const RTM_NC_ENTRY_PATH &fp = paths.front();
    const RTM_NC_ENTRY_PATH &lp = paths.back();
    // Settled before the loop, because the extensions below change the very ends that are
    // compared.
    bool closed = false;
    if (!fp.empty() && !lp.empty()) {
        const RTM_NC_PATH_ENTRY &start = path_is_backward(fp) ? fp.back() : fp.front();
        const RTM_NC_PATH_ENTRY &cmp = paths.size() == 1 ? fp.back() : (path_is_backward(lp) ? lp.back() : lp.front());
        closed = path_is_backward(fp) == path_is_backward(lp) && same_valid_node(start, cmp);
    }
    const size_t last = paths.size() - 1;
    for (size_t i = 0; i < paths.size(); ++i) {
        RTM_NC_ENTRY_PATH &p = paths[i];
        if (p.empty())
            continue;
        const bool bwd = path_is_backward(p);
        // On a closed walk the outer ends are not extended. A backward path is stored reversed, so
        // the start of the walk is its tail and the end of the walk is its head, which is why the
        // indices swap.
        const bool skip_head = closed && ((!bwd && i == 0) || (bwd && i == last));
        const bool skip_tail = closed && ((!bwd && i == last) || (bwd && i == 0));
        if (!skip_head) {
            // The trim has to run first, since the extension continues from whatever end entry the
            // path has by then.
            if (p.front().m_node_edge && p.front().m_node_edge->get_type() == RBF_EDGE::VLAT_LIMIT)
                trim_path_start_to_timing_node(p);
            extend_path_backward(p);
        }
        if (!skip_tail) {
            if (p.back().m_node_edge && p.back().m_node_edge->get_type() == RBF_EDGE::VLAT_LIMIT)
                trim_path_end_to_timing_node(p);
            extend_path_forward(p);
        }
    }
}

void RTM_NC_ANALYZER::prune_critical_loops(RTM_NC_ENTRY_PATH_LIST &paths) const
{
    for (size_t pi = 0; pi < paths.size(); ++pi) {
        RTM_NC_ENTRY_PATH &p = paths[pi];
        for (const RANGE &r : critical_ranges(p)) {
            size_t from = 0, to = 0;
            bool found = false;
            // Looks after the section for a return to its first node. For the nodes A B C D B with
            // the critical range (1,2), B returns at 4 and the loop is B C D B.
            for (size_t j = r.second + 1; j < p.size() && !found; ++j)
                if (same_valid_node(p[j], p[r.first])) {
                    from = r.first;
                    to = j;
                    found = true;
                }
            // Otherwise looks before the section, nearest entry first, for the section's last
            // node. The decrement inside the condition lets the unsigned index visit 0 and stop
            // there.
            for (size_t j = r.first; j-- > 0 && !found;)
                if (same_valid_node(p[j], p[r.second])) {
                    from = j;
                    to = r.second;
                    found = true;
                }
            if (!found)
                continue;
            // The loop must be copied before the list is cleared, since p refers into that list.
            // The first loop found replaces all paths, and the search ends there.
            RTM_NC_ENTRY_PATH loop(p.begin() + static_cast<std::ptrdiff_t>(from), p.begin() + static_cast<std::ptrdiff_t>(to) + 1);
            paths.clear();
            paths.push_back(std::move(loop));
            return;
        }
    }
}

void RTM_NC_ANALYZER::mark_shared_entries(RTM_NC_ENTRY_PATH_LIST &paths) const
{
    const size_t n = paths.size();
    if (n < 2)
        return;
    // All paths are checked up front because the loop below reads front and back entries without
    // testing. Neighbours are taken round the cycle; adding n before subtracting 1 avoids unsigned
    // wrap, so for i = 0 and n = 3 the one before is 2.
    for (size_t i = 0; i < n; ++i) {
        if (paths[i].empty())
            RTM_INTERNAL_ERROR("!path.empty()");
        if (paths[(i + n - 1) % n].empty())
            RTM_INTERNAL_ERROR("!before_path.empty()");
        if (paths[(i + 1) % n].empty())
            RTM_INTERNAL_ERROR("!after_path.empty()");
    }
    for (size_t i = 0; i < n; ++i) {
        RTM_NC_ENTRY_PATH &p = paths[i];
        const RTM_NC_ENTRY_PATH &before = paths[(i + n - 1) % n];
        const RTM_NC_ENTRY_PATH &after = paths[(i + 1) % n];
        const bool p_bwd = path_is_backward(p);
        // Since backward paths are stored reversed, a forward path shares its front with the path
        // before it and its back with the path after it; for a backward path it is the other way
        // round. With two paths both neighbours are the same path.
        const RTM_NC_ENTRY_PATH &q = p_bwd ? after : before;
        const RTM_NC_ENTRY_PATH &q2 = p_bwd ? before : after;
        // Marks the common beginning up to the first differing node: for A B C against A B D, A
        // and B are shared. Only p is marked, as the neighbour gets its marks on its own turn.
        if (q.front().has_node() && same_valid_node(q.front(), p.front()) && path_is_backward(q) != p_bwd)
            for (size_t k = 0; k < p.size() && k < q.size(); ++k) {
                if (!same_valid_node(p[k], q[k]))
                    break;
                p[k].m_is_shared = true;
            }
        if (q2.back().has_node() && same_valid_node(q2.back(), p.back()) && path_is_backward(q2) != p_bwd)
            for (size_t k = 0; k < p.size() && k < q2.size(); ++k) {
                RTM_NC_PATH_ENTRY &pe = p[p.size() - 1 - k];
                if (!same_valid_node(pe, q2[q2.size() - 1 - k]))
                    break;
                pe.m_is_shared = true;
            }
    }
}

void RTM_NC_ANALYZER::mark_short_and_long_paths(RTM_NC_ENTRY_PATH_LIST &paths) const
{
    for (RTM_NC_ENTRY_PATH &p : paths) {
        if (p.empty())
            RTM_INTERNAL_ERROR("!path.empty()");
        const bool bwd = path_is_backward(p);
        if (bwd) {
            // A backward path becomes short only if an inner entry is a usable keeper site that is
            // not shared with a neighbour; otherwise its entries are left neither short nor long.
            // The shared marks must therefore be set before this runs. The two end entries do not
            // count, so at least three entries are needed.
            bool free_inner = false;
            if (p.size() > 2)
                for (size_t i = 1; i + 1 < p.size() && !free_inner; ++i) {
                    const RTM_NC_PATH_ENTRY &e = p[i];
                    free_inner = e.has_node() && e.m_is_usable && is_keeper_site(e.m_rnl_node) && !e.m_is_shared;
                }
            if (!free_inner)
                continue;
        }
        for (RTM_NC_PATH_ENTRY &e : p) {
            if (e.is_on_bwd_path() != bwd)
                RTM_INTERNAL_ERROR("entry.is_on_bwd_path() == is_on_bwd_path");
            e.m_is_short = bwd;
            e.m_is_long = !bwd;
        }
    }
}

int RTM_NC_ANALYZER::classify_cycle(const RTM_NEGATIVE_CYCLE &cycle, const RTM_NC_ENTRY_PATH_LIST &paths) const
{
    if (cycle.empty() || paths.empty())
        return RTM_CHAIN::NONE_TYPE;
    // The order of the tests sets the priority: a single short entry decides the kind, ahead of
    // the path limit and the loops.
    for (const RTM_NC_ENTRY_PATH &p : paths)
        for (const RTM_NC_PATH_ENTRY &e : p)
            if (e.m_is_short)
                return RTM_CHAIN::SHORT_LONG_TYPE;
    if (paths.size() == 1 && is_path_limit(cycle, paths.front()))
        return RTM_CHAIN::PATH_LIMIT_TYPE;
    const RTM_NC_ENTRY_PATH &fp = paths.front();
    const RTM_NC_ENTRY_PATH &lp = paths.back();
    if (!fp.empty() && !lp.empty()) {
        // Picks the two ends of the walk, allowing for the reversed storage of backward paths. If
        // they are the same node the walk is a loop; a single path makes it an RTL loop, several a
        // dependency loop.
        const RTM_NC_PATH_ENTRY &start = path_is_backward(fp) ? fp.back() : fp.front();
        const RTM_NC_PATH_ENTRY &end = path_is_backward(lp) ? lp.front() : lp.back();
        if (same_valid_node(start, end))
            return paths.size() == 1 ? RTM_CHAIN::RTL_LOOP_TYPE : RTM_CHAIN::DEPENDENCY_LOOP_TYPE;
    }
    return RTM_CHAIN::INSUFFICIENT_REGISTERS;
}

int RTM_NC_ANALYZER::merge_mirrored_paths(RTM_NC_ENTRY_PATH_LIST &paths, int kind) const
{
    if (paths.size() != 2)
        return kind;
    // Two paths are mirrored when they visit the same nodes in the same stored order, meaning the
    // walk goes out and comes back the same way. Any difference in length or node leaves the paths
    // and the kind as they were.
    const size_t li = path_is_backward(paths[0]) ? 1 : 0;
    const size_t si = 1 - li;
    const RTM_NC_ENTRY_PATH &l = paths[li];
    const RTM_NC_ENTRY_PATH &s = paths[si];
    if (l.size() != s.size())
        return kind;
    for (size_t i = 0; i < l.size(); ++i)
        if (l[i].has_node() != s[i].has_node() || (l[i].has_node() && l[i].m_rnl_node.get_id() != s[i].m_rnl_node.get_id()))
            return kind;
    if (l.empty())
        RTM_INTERNAL_ERROR("long_path.size() > 0");
    if (l[0].is_on_bwd_path())
        RTM_INTERNAL_ERROR("!long_path[0].is_on_bwd_path()");
    // The references l and s must not be used after this. One path is left, so front() is the long
    // path whichever index it had.
    paths.erase(paths.begin() + static_cast<std::ptrdiff_t>(si));
    for (RTM_NC_PATH_ENTRY &e : paths.front())
        e.m_is_long = true;
    return RTM_CHAIN::PATH_LIMIT_TYPE;
}
