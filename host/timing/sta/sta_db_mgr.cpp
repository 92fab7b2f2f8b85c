// Timer, database manager, full analysis with edge slacks and sub-domain callbacks, incremental
// mode and clock queries.
#include "host/timing/sta/sta_db_mgr.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <sstream>

#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/parallel_sort.h>
#include <tbb/task_arena.h>

#include "host/support/cfg/cfg.h"
#include "host/support/gen/gen_profiler.h"
#include "host/support/msg/msg_debug.h"
#include "host/support/msg/msg_internal_error.h"
#include "host/support/msg/msg_post.h"
#include "host/timing/sta/sta_analysis.h"
#include "host/timing/sta/sta_clock_network_watch.h"
#include "host/timing/tdb/tdb_manager.h"
#include "host/timing/tdc/tdc_accessories.h"

namespace {

TDC_ACCESSORIES_CALLBACK_INTERFACE *s_tdc_callback = nullptr;
std::atomic<bool> s_in_tdc_mode{false};
std::string s_last_error;
// The next timer epoch (0 is never handed out).
std::atomic<uint64_t> s_next_epoch{1};

// A result is current when netlist, serial, edit stamp and constraints version all match; each
// listed corner must also be in it. An empty corner list asks for nothing more than the match. For
// {0, 2} against a result with corners 0 and 1 the answer is false.
bool result_covers(const STA_ANALYSIS_RESULT &r, const TDB_NETLIST *nl, const std::vector<int> &corners)
{
    if (r.netlist != nl || r.netlist_serial != nl->get_serial() || r.netlist_stamp != nl->get_edit_stamp() ||
        r.constraints_version != tdc_get_constraints().version())
        return false;
    for (int c : corners)
        if (!r.corner(c))
            return false;
    return true;
}

// The corners a result holds, in index order.
std::vector<int> analysed_corners(const STA_ANALYSIS_RESULT &r)
{
    std::vector<int> out;
    for (const STA_CORNER_RESULT &c : r.corners)
        if (c.corner_index >= 0)
            out.push_back(c.corner_index);
    return out;
}

} // namespace

// ---------------------------------------------------------------- timer

STA_TIMER::STA_TIMER() : m_clock_watch(std::make_unique<STA_CLOCK_NETWORK_WATCH>()) {}

STA_TIMER::~STA_TIMER() = default;

// Hands out the last successful analysis without comparing it with the netlist, so it may be older
// than the latest edits; null before the first one and after reset.
std::shared_ptr<const STA_ANALYSIS_RESULT> STA_TIMER::last_result() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_result;
}

// The caller holds m_mutex. A failed run returns false with m_result, m_edited and the published
// result kept, so a later call can still start from the same earlier analysis.
bool STA_TIMER::analyze_locked(const std::vector<int> &corners)
{
    // The calling thread's buffered notes must be in m_edited before it is handed over as the list
    // of changes, or their nodes would keep old tags.
    flush_edit_run_locked();
    TDB_NETLIST *nl = TDB_MANAGER::get()->get_tdb_netlist();
    if (!nl) {
        m_error = "no timing netlist to analyse";
        return false;
    }
    std::string error;
    std::shared_ptr<STA_ANALYSIS_RESULT> res;
    // Every edit since the last analysis recorded: that analysis's tags are brought up to date.
    STA_ANALYSIS_BASE base;
    if (m_result && m_edits_tracked && m_observed == nl && m_result->netlist == nl &&
        m_result->netlist_serial == nl->get_serial() && m_unobserved_at == nl->get_unobserved_edit_count()) {
        // Every edit notes its nodes, so the list holds each node many times: sorted on the threads.
        tbb::this_task_arena::isolate([&] { tbb::parallel_sort(m_edited.begin(), m_edited.end()); });
        // unique drops only equal neighbours, hence the sort: notes 7, 3, 7 become 3, 7.
        m_edited.erase(std::unique(m_edited.begin(), m_edited.end()), m_edited.end());
        base.prev = m_result.get();
        base.changed = m_edited;
    } else {
        msg_local_debug("STA", 2, "timing analysis from nothing: %s",
                        !m_result                                  ? "no earlier analysis"
                        : !m_edits_tracked                         ? "edits since the last analysis not all recorded"
                        : m_observed != nl || m_result->netlist != nl ? "another netlist"
                        : m_result->netlist_serial != nl->get_serial() ? "the netlist was made again"
                                                                       : "edits no observer hears of");
    }
    const TDC_CONSTRAINTS &constraints = tdc_get_constraints();
    // Isolated: while this thread waits for the analysis's own tasks it must not pick up tasks of
    // an outer parallel loop, which could ask the timer again while the lock is held.
    tbb::this_task_arena::isolate([&] {
        res = sta_run_analysis(*nl, constraints, corners, error, base.prev ? &base : nullptr);
    });
    ++m_analyses;
    if (!res) {
        m_error = error;
        return false;
    }
    if (res->incremental_corners > 0) {
        ++m_incremental_analyses;
        msg_local_debug("STA", 2,
                        "timing analysis from the previous one: %zu edited nodes, %zu node passes in %d corners "
                        "(%zu nodes)",
                        base.changed.size(), res->incremental_node_passes, res->incremental_corners, res->order.size());
        if (cfg_is_on("sta_verify_incremental_analysis", false)) {
            std::shared_ptr<STA_ANALYSIS_RESULT> full;
            std::string full_error, what;
            tbb::this_task_arena::isolate([&] { full = sta_run_analysis(*nl, constraints, corners, full_error); });
            if (!full)
                MSG_INTERNAL_ERROR::report_varg("STA", __FILE__, __LINE__,
                                                "the full timing analysis beside an incremental one failed: %s",
                                                full_error.c_str());
            if (!sta_same_analysis(*res, *full, what))
                MSG_INTERNAL_ERROR::report_varg("STA", __FILE__, __LINE__,
                                                "the incremental timing analysis differs from the full one: %s",
                                                what.c_str());
        }
    }
    m_error.clear();
    // The edits listed so far are part of the new result, so the list starts empty again.
    // Recording goes on only if an incremental mode observes this very netlist; the unobserved
    // count is taken as the mark to compare with at the next run.
    m_result = std::move(res);
    m_edited.clear();
    m_edits_tracked = m_observers > 0 && m_observed == nl;
    m_unobserved_at = nl->get_unobserved_edit_count();
    publish();
    return true;
}

// Used where an edit cannot be put down to single nodes: the next analysis starts from nothing.
// m_changed is left alone, as the cone walks still need the nodes noted before.
void STA_TIMER::note_untracked_edit()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    flush_edit_run_locked();
    m_edits_tracked = false;
    m_edited.clear();
}

void STA_TIMER::publish()
{
    std::unique_lock<std::shared_mutex> lock(m_published_mutex);
    m_published = m_result;
    // The source marks are copied into a vector of their own, so a thread that caches them holds
    // that vector and not the whole analysis.
    m_published_sources = m_result ? std::make_shared<const std::vector<uint8_t>>(m_result->is_clock_source) : nullptr;
    // Each publication, a reset included, takes a new number from the counter all timers share, so
    // marks cached under an earlier number stop matching.
    m_epoch.store(s_next_epoch.fetch_add(1, std::memory_order_relaxed), std::memory_order_release);
}

// Answers from marks cached in the calling thread while nothing has changed, which takes neither
// of the timer's locks; otherwise it fetches a result, analysing if needed, and refills the cache.
// node must not be null.
bool STA_TIMER::is_clock_source(const TDB_NODE *node, const STA_DB_MGR &db)
{
    struct MARKS
    {
        const STA_TIMER *timer = nullptr;
        uint64_t epoch = 0;
        const TDB_NETLIST *netlist = nullptr;
        uint64_t serial = 0, stamp = 0, constraints_version = 0;
        std::shared_ptr<const std::vector<uint8_t>> sources;
    };
    thread_local MARKS marks;
    // A negative id turns into a huge size_t, so the bounds tests below answer false for it.
    const auto id = static_cast<size_t>(node->get_id());
    const TDB_NETLIST *nl = TDB_MANAGER::get()->get_tdb_netlist();
    // The epoch shows a new publication or a reset; the stamps show edits and constraint changes
    // that came after the publication and did not touch the epoch.
    if (nl && marks.timer == this && marks.epoch == m_epoch.load(std::memory_order_acquire) && marks.netlist == nl &&
        marks.serial == nl->get_serial() && marks.stamp == nl->get_edit_stamp() &&
        marks.constraints_version == tdc_get_constraints().version())
        return id < marks.sources->size() && (*marks.sources)[id] != 0;
    std::shared_ptr<const STA_ANALYSIS_RESULT> res = get_result(db.analysis_corners());
    if (!res)
        return false;
    {
        // publish writes result, marks and epoch under the exclusive lock, so the shared lock
        // gives three that belong together. If another thread has published since, res is no
        // longer the published one and the cache stays as it was; the answer still comes from res.
        std::shared_lock<std::shared_mutex> lock(m_published_mutex);
        if (m_published == res)
            marks = MARKS{this, m_epoch.load(std::memory_order_relaxed), res->netlist, res->netlist_serial,
                          res->netlist_stamp, res->constraints_version, m_published_sources};
    }
    return id < res->is_clock_source.size() && res->is_clock_source[id] != 0;
}

// Tries three sources in turn: the published result if it is current, the watch that outlives
// edits off the network, and last a new analysis, after which the watch is armed again.
bool STA_TIMER::in_clock_network(const TDB_NODE *node, const STA_DB_MGR &db)
{
    // The marks are the same in every corner: the first analysed one's.
    auto marked = [&](const STA_ANALYSIS_RESULT &res) {
        for (const STA_CORNER_RESULT &c : res.corners)
            if (c.corner_index >= 0 && node->get_id() < static_cast<int>(c.in_clock_network.size()))
                return c.in_clock_network[node->get_id()] != 0;
        return false;
    };
    const std::vector<int> corners = db.analysis_corners();
    TDB_NETLIST *nl = TDB_MANAGER::get()->get_tdb_netlist();
    if (!nl)
        return false;
    {
        std::shared_ptr<const STA_ANALYSIS_RESULT> published;
        {
            std::shared_lock<std::shared_mutex> lock(m_published_mutex);
            published = m_published;
        }
        if (published && result_covers(*published, nl, corners))
            return marked(*published);
    }
    // The watch's plain fields are set by arm and disarm under this lock, so they are read under
    // it too.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const std::string how = cfg_get_value("sta_clock_network_watch");
    // The watch gives 1, 0 or -1 for unknown. "off" forces -1, so each question that gets here
    // needs a covering result; "verify" goes on to the analysis even when the watch knows, and
    // compares.
    const int known = how == "off" ? -1 : m_clock_watch->answer(node, nl);
    if (known >= 0 && how != "verify")
        return known != 0;
    std::shared_ptr<const STA_ANALYSIS_RESULT> res = get_result(corners);
    if (!res)
        return false;
    if (known >= 0 && (known != 0) != marked(*res))
        MSG_INTERNAL_ERROR::report_varg("STA", __FILE__, __LINE__,
                                        "the clock network kept since an earlier analysis differs from a new "
                                        "analysis at node %d",
                                        static_cast<int>(node->get_id()));
    if (how != "off" && known < 0)
        m_clock_watch->arm(res, nl);
    return marked(*res);
}

bool STA_TIMER::analyze(const std::vector<int> &corners)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return analyze_locked(corners);
}

// Looks at the published result first, then under m_mutex at m_result, and analyses only if
// neither covers the corners. Null means no netlist or a failed analysis.
std::shared_ptr<const STA_ANALYSIS_RESULT> STA_TIMER::get_result(const std::vector<int> &corners)
{
    TDB_NETLIST *nl = TDB_MANAGER::get()->get_tdb_netlist();
    if (!nl)
        return nullptr;
    {
        // Parallel loops ask per node: a result that covers the request needs no analysis.
        std::shared_ptr<const STA_ANALYSIS_RESULT> published;
        {
            std::shared_lock<std::shared_mutex> lock(m_published_mutex);
            published = m_published;
        }
        if (published && result_covers(*published, nl, corners))
            return published;
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    nl = TDB_MANAGER::get()->get_tdb_netlist();
    if (!nl)
        return nullptr;
    if (m_result && result_covers(*m_result, nl, corners))
        return m_result;
    // Keep the corners analysed before, so that calculators over other corners stay served.
    std::vector<int> all = corners;
    // Asking for {2} while {0, 1} are held analyses {2, 0, 1}. Without this, two callers with
    // different corners would each discard the other's result and analyse by turns. A corner in
    // both lists is passed twice.
    if (m_result && m_result->netlist == nl && m_result->netlist_serial == nl->get_serial())
        for (auto &c : m_result->corners)
            if (c.corner_index >= 0)
                all.push_back(c.corner_index);
    if (!analyze_locked(all))
        return nullptr;
    return m_result;
}

void STA_TIMER::note_changed_node(TDB_NODE_ID_TYPE id)
{
    // A thread reads its own id here only if it opened the run itself, as begin_edit_run and
    // end_edit_run store and clear it on the owner's thread. So the relaxed load suffices and
    // m_run_notes is filled without the lock.
    if (m_run_thread.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
        m_run_notes.push_back(id);
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    record_changed_locked(id);
}

// Opens a run in which this thread's notes are buffered instead of locking for each. Runs nest: a
// second begin on the same thread raises the depth to 2, and the owner is cleared by the end that
// brings it back to 0.
void STA_TIMER::begin_edit_run()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const std::thread::id self = std::this_thread::get_id();
    if (m_run_thread.load(std::memory_order_relaxed) == self) {
        ++m_run_depth;
        return;
    }
    if (m_run_thread.load(std::memory_order_relaxed) != std::thread::id())
        return; // another thread's run: this one's notes take the lock
    m_run_thread.store(self, std::memory_order_relaxed);
    m_run_depth = 1;
}

void STA_TIMER::end_edit_run()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A thread whose begin found another owner has nothing to close, so its end returns here and
    // leaves that owner's depth alone.
    if (m_run_thread.load(std::memory_order_relaxed) != std::this_thread::get_id())
        return;
    flush_edit_run_locked();
    if (--m_run_depth == 0)
        m_run_thread.store(std::thread::id(), std::memory_order_relaxed);
}

// Moves the buffered notes into the shared lists. Another thread's buffer is left to its owner,
// which may be filling it without the lock.
void STA_TIMER::flush_edit_run_locked()
{
    if (m_run_notes.empty() || m_run_thread.load(std::memory_order_relaxed) != std::this_thread::get_id())
        return;
    for (TDB_NODE_ID_TYPE id : m_run_notes)
        record_changed_locked(id);
    m_run_notes.clear();
}

// Two lists with separate readers: m_changed seeds the cone walks of incremental_update_netlist,
// m_edited the next analysis. The first is filled whether or not edits are tracked, and each
// reader clears its own.
void STA_TIMER::record_changed_locked(TDB_NODE_ID_TYPE id)
{
    m_changed.push_back(id);
    if (m_edits_tracked) {
        m_edited.push_back(id);
        // Many edits between two analyses: the list keeps each node once.
        if (m_edited.size() >= (size_t(1) << 20) && (m_edited.size() & (m_edited.size() - 1)) == 0) {
            // The test passes at powers of two from 1,048,576 upward (1,048,576 & 1,048,575 is 0).
            // If all those ids are distinct, the next sort comes at 2,097,152, so a list that
            // cannot shrink is not sorted at each push.
            std::sort(m_edited.begin(), m_edited.end());
            m_edited.erase(std::unique(m_edited.begin(), m_edited.end()), m_edited.end());
        }
    }
}

namespace {

// The cone walks of an incremental update. From the changed nodes, forward over fan-out edges to
// the end points and back over data edges to the start points; a walk goes on through a keeper
// only if the keeper itself changed. Each walk's reach depends only on the nodes and edges, not
// on the order it takes them in, and both lists are put in node order.
struct CONE_WALK
{
    const TDB_NETLIST &nl;
    // The number of this update: an entry of seen or changed_mark equal to it counts as set, any
    // other value as unset.
    uint32_t walk;
    // A node that changed: its mark is this update's number.
    const std::vector<uint32_t> &changed_mark;

    bool changed(int v) const { return changed_mark[static_cast<size_t>(v)] == walk; }

    // Calls reach(u) for every node u the walk goes on to from v; returns whether v is a keeper.
    template <class REACH> bool next(int v, bool forward, REACH &&reach) const
    {
        const TDB_NODE *nd = nl.get_node(v);
        const bool keeper = nd->is_keeper();
        // An unchanged keeper ends the path: it is reported, but nothing behind it is visited. If
        // a changed keeper A drives a gate that drives an unchanged keeper B, the forward walk
        // reports A and B and stops at B.
        if (keeper && !changed(v))
            return keeper;
        if (forward) {
            for (auto it = nd->begin_fanout(); it != nd->end_fanout(); ++it)
                if (const int d = it->get_dst_id(); d >= 0)
                    reach(d);
        } else {
            for (auto it = nd->begin_fanin(); it != nd->end_fanin(); ++it) {
                // Only data reaches back to start points; the clock network does not.
                if (it->get_fanin_type() == TDB_EDGE_FANIN_TYPE_CLOCK || (keeper && !sta_is_capture_edge(*nd, **it)))
                    continue;
                if (const int u = it->get_src_id(); u >= 0)
                    reach(u);
            }
        }
        return keeper;
    }

    // The keepers reached from `roots` (marked already in seen), in node order: a frontier at a
    // time, split between tasks where it is large; a node is expanded by the task whose mark
    // claims it, so once.
    std::vector<int> keepers_on_threads(std::vector<int> frontier, std::vector<uint32_t> &seen, bool forward) const
    {
        constexpr size_t grain = 512;
        std::vector<int> keepers;
        while (!frontier.empty()) {
            std::vector<int> following;
            if (frontier.size() <= grain) {
                for (int v : frontier)
                    if (next(v, forward, [&](int u) {
                            if (seen[static_cast<size_t>(u)] != walk) {
                                // Marked at the push, not at the expansion, so a node reached over
                                // several edges enters the next frontier once.
                                seen[static_cast<size_t>(u)] = walk;
                                following.push_back(u);
                            }
                        }))
                        keepers.push_back(v);
            } else {
                struct FOUND
                {
                    std::vector<int> following, keepers;
                };
                tbb::enumerable_thread_specific<FOUND> found;
                tbb::parallel_for(tbb::blocked_range<size_t>(0, frontier.size(), grain),
                                  [&](const tbb::blocked_range<size_t> &r) {
                                      FOUND &f = found.local();
                                      for (size_t i = r.begin(); i != r.end(); ++i)
                                          if (next(frontier[i], forward, [&](int u) {
                                                  // Two tasks can reach the same node: both may read
                                                  // the old mark, but one exchange succeeds and that
                                                  // task alone pushes the node. Relaxed order is
                                                  // enough, as the mark passes on no other data and
                                                  // the lists are read after parallel_for has
                                                  // returned.
                                                  std::atomic_ref<uint32_t> mark(seen[static_cast<size_t>(u)]);
                                                  uint32_t was = mark.load(std::memory_order_relaxed);
                                                  if (was != walk &&
                                                      mark.compare_exchange_strong(was, walk, std::memory_order_relaxed))
                                                      f.following.push_back(u);
                                              }))
                                              f.keepers.push_back(frontier[i]);
                                  });
                for (FOUND &f : found) {
                    following.insert(following.end(), f.following.begin(), f.following.end());
                    keepers.insert(keepers.end(), f.keepers.begin(), f.keepers.end());
                }
            }
            frontier.swap(following);
        }
        // The order of the joined lists depends on how the tasks ran; sorted, they can be compared
        // with those of keepers_in_order.
        tbb::parallel_sort(keepers.begin(), keepers.end());
        return keepers;
    }

    // The same walk in first-in first-out order on the calling thread.
    std::vector<int> keepers_in_order(const std::vector<int> &roots, std::vector<uint32_t> &seen, bool forward) const
    {
        std::vector<int> keepers;
        // The roots are unique and marked beforehand, so no node enters the queue twice and the
        // walk ends even where the netlist has a loop.
        std::deque<int> queue(roots.begin(), roots.end());
        while (!queue.empty()) {
            const int v = queue.front();
            queue.pop_front();
            if (next(v, forward, [&](int u) {
                    if (seen[static_cast<size_t>(u)] != walk) {
                        seen[static_cast<size_t>(u)] = walk;
                        queue.push_back(u);
                    }
                }))
                keepers.push_back(v);
        }
        std::sort(keepers.begin(), keepers.end());
        return keepers;
    }
};

} // namespace

// Gives each update a fresh number, so marks of earlier updates need no clearing. The three arrays
// grow together, and new entries hold 0, a number no walk uses.
uint32_t STA_TIMER::next_walk(size_t nodes)
{
    if (m_reached_forward.size() < nodes) {
        m_reached_forward.resize(nodes, 0);
        m_reached_backward.resize(nodes, 0);
        m_changed_mark.resize(nodes, 0);
    }
    if (++m_walk == 0) {
        // The update numbers wrapped around: no mark may look like this update's.
        std::fill(m_reached_forward.begin(), m_reached_forward.end(), 0);
        std::fill(m_reached_backward.begin(), m_reached_backward.end(), 0);
        std::fill(m_changed_mark.begin(), m_changed_mark.end(), 0);
        m_walk = 1;
    }
    return m_walk;
}

// Finds the keepers at the two ends of the cones around the changed nodes and leaves them in
// m_start_points and m_end_points; it computes no timing. Without a netlist both lists end empty
// and m_changed is kept for the next call.
bool STA_TIMER::incremental_update_netlist()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    flush_edit_run_locked();
    m_start_points.clear();
    m_end_points.clear();
    TDB_NETLIST *nl = TDB_MANAGER::get()->get_tdb_netlist();
    if (!nl) {
        m_error = "no timing netlist to analyse";
        return false;
    }
    const size_t n = static_cast<size_t>(nl->get_node_count());
    // "off": the walks one after the other on the calling thread; "verify": both ways, with an
    // internal error on a difference; otherwise the two walks at once, each on the threads.
    const std::string how = cfg_get_value("sta_parallel_cone_walk");
    // The live changed nodes, each once, marked as changed for this update.
    auto roots = [&](uint32_t walk) {
        std::vector<int> out;
        // Ids of deleted nodes are dropped here, the observer having noted their neighbours as
        // well. Each root is marked as reached in both directions, so a walk that returns to it
        // does not add it again. For m_changed 5, 9, 5 with 9 deleted the roots are {5}.
        for (TDB_NODE_ID_TYPE id : m_changed)
            if (nl->get_live_node(id) && m_changed_mark[static_cast<size_t>(id)] != walk) {
                m_changed_mark[static_cast<size_t>(id)] = walk;
                m_reached_forward[static_cast<size_t>(id)] = m_reached_backward[static_cast<size_t>(id)] = walk;
                out.push_back(id);
            }
        return out;
    };
    std::vector<int> starts, ends;
    if (how != "off") {
        const uint32_t walk = next_walk(n);
        const std::vector<int> from = roots(walk);
        const CONE_WALK w{*nl, walk, m_changed_mark};
        // Isolated, as an analysis is: the lock is held while this thread waits for the walks.
        tbb::this_task_arena::isolate([&] {
            // The walks can run side by side: each writes its own reached array, and both only
            // read m_changed_mark, the netlist and the roots.
            tbb::parallel_invoke([&] { ends = w.keepers_on_threads(from, m_reached_forward, true); },
                                 [&] { starts = w.keepers_on_threads(from, m_reached_backward, false); });
        });
    }
    if (how == "off" || how == "verify") {
        // In "verify" this is a second walk over the same arrays; the fresh number makes the first
        // one's marks count as unset.
        const uint32_t walk = next_walk(n);
        const std::vector<int> from = roots(walk);
        const CONE_WALK w{*nl, walk, m_changed_mark};
        std::vector<int> ends1 = w.keepers_in_order(from, m_reached_forward, true);
        std::vector<int> starts1 = w.keepers_in_order(from, m_reached_backward, false);
        if (how == "verify" && (starts1 != starts || ends1 != ends))
            MSG_INTERNAL_ERROR::report_varg("STA", __FILE__, __LINE__,
                                            "the incremental update's start or end points found on the threads "
                                            "differ from those of the walk in order (%zu/%zu start points, %zu/%zu "
                                            "end points)",
                                            starts.size(), starts1.size(), ends.size(), ends1.size());
        starts.swap(starts1);
        ends.swap(ends1);
    }
    m_start_points.reserve(starts.size());
    m_end_points.reserve(ends.size());
    for (int i : starts)
        m_start_points.push_back(nl->get_node(i));
    for (int i : ends)
        m_end_points.push_back(nl->get_node(i));
    // m_edited keeps its ids: the next analysis has yet to take them in.
    m_changed.clear();
    return true;
}

bool STA_TIMER::incremental_update_timing()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const std::vector<int> corners = sta_get_db_mgr()->analysis_corners();
    // A calculator asked for the timing after the last edit and had it analysed already: the
    // netlist, its delays and the constraints are as that analysis saw them, and so are its
    // corners, so analysing again would give the same result.
    if (m_result && result_covers(*m_result, TDB_MANAGER::get()->get_tdb_netlist(), corners) &&
        analysed_corners(*m_result) == corners)
        return true;
    // Covering is not enough above: a result for {0, 1} covers {0}, yet is replaced by one for {0}
    // alone. Unlike get_result, this call adds no corners held before.
    return analyze_locked(corners);
}

std::string STA_TIMER::debug_print_end_points() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::ostringstream os;
    std::string s;
    for (TDB_NODE *n : m_end_points) {
        n->get_string_name(n->get_netlist(), s);
        os << "  " << s << "\n";
    }
    return os.str();
}

// Forgets the analysis and all recorded edits. The observer count and an open edit run stay, so a
// mode in progress records again once the next analysis has succeeded.
void STA_TIMER::reset()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Notes still in the run's buffer would otherwise turn up in m_changed after the clearing
    // below.
    flush_edit_run_locked();
    m_result.reset();
    // Readers outside m_mutex must lose the old result too; the new epoch also ends the marks
    // cached in threads.
    publish();
    m_error.clear();
    m_changed.clear();
    m_edited.clear();
    m_edits_tracked = false;
    m_start_points.clear();
    m_end_points.clear();
    m_clock_watch->disarm();
}

// The guard has to be destroyed on the thread that made it: end_edit_run on another thread finds a
// different owner and leaves the run open.
STA_TIMER_EDIT_RUN::STA_TIMER_EDIT_RUN() : m_timer(sta_get_db_mgr()->get_timer()) { m_timer->begin_edit_run(); }

STA_TIMER_EDIT_RUN::~STA_TIMER_EDIT_RUN() { m_timer->end_edit_run(); }

// ---------------------------------------------------------------- database manager

TDB_NETLIST *STA_DB_MGR::get_tdb_netlist() const { return TDB_MANAGER::get()->get_tdb_netlist(); }

// Drops a result of another or rebuilt netlist. The edit stamp is not compared: after mere edits
// the old result stays, as a base for the next analysis.
void STA_DB_MGR::initialize(bool)
{
    auto r = m_timer.last_result();
    TDB_NETLIST *nl = get_tdb_netlist();
    if (r && (!nl || r->netlist != nl || r->netlist_serial != nl->get_serial()))
        m_timer.reset();
}

bool STA_DB_MGR::is_ok_to_modify(const TDB_NODE *node) const
{
    return node && !sta_is_node_in_clock_network(node) && !STA_TDC_CLOCK_INTERFACE::has_a_clock(node);
}

void STA_DB_MGR::set_analysis_corners(const std::vector<int> &corners, const std::vector<int> &kinds)
{
    m_corners = corners;
    m_kinds = kinds;
    // Corner i goes with kind i. Corners without a kind are analysed for both path types, and
    // surplus kinds are cut: two corners with one kind get a second entry.
    m_kinds.resize(m_corners.size(), STA_DO_LONG_AND_SHORT_PATH_ANALYSIS);
}

// Picks the set corners whose kind shares a bit with the mask and that the netlist still has,
// sorted and without repeats: {2, 0, 2} gives {0, 2}. If none is left, the current corner steps in
// whatever the mask asks for. Without a netlist the list is empty.
std::vector<int> STA_DB_MGR::analysis_corners(int kind_mask) const
{
    std::vector<int> out;
    TDB_NETLIST *nl = get_tdb_netlist();
    for (size_t i = 0; i < m_corners.size(); ++i)
        if ((m_kinds[i] & kind_mask) && nl && nl->get_corner_manager().get_corner_by_index(m_corners[i]))
            out.push_back(m_corners[i]);
    if (out.empty() && nl && nl->get_corner_manager().get_current_corner())
        out.push_back(nl->get_corner_manager().get_current_corner()->get_index());
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

STA_DB_MGR *sta_get_db_mgr(bool)
{
    static STA_DB_MGR s_mgr;
    return &s_mgr;
}

TDB_CORNER *sta_get_current_tdb_corner()
{
    TDB_NETLIST *nl = TDB_MANAGER::get()->get_tdb_netlist();
    return nl ? nl->get_corner_manager().get_current_corner() : nullptr;
}

// Replaces the corners to analyse by those of the models. If no model has a corner, the empty list
// makes analysis_corners fall back on the current one.
void sta_set_corners_for_analysis(const std::vector<TDB_TIMING_MODEL> &models, const std::vector<int> &kinds)
{
    std::vector<int> corners, ks;
    TDB_NETLIST *nl = TDB_MANAGER::get()->get_tdb_netlist();
    for (size_t i = 0; i < models.size(); ++i) {
        const TDB_CORNER *c = nl ? nl->get_corner_manager().get_internal_corner(models[i]) : nullptr;
        if (!c) {
            // A corner has delays only when the annotator loaded it: one made here would time every
            // path with no delay. The analysis leaves the model out and says so.
            if (nl) {
                MSG_POST warning(MSG_POST_TYPE_WARNING);
                warning.fill_args("Timing model %1!s! has no delays in the timing netlist: the timing analysis "
                                  "leaves it out/WSTA_TIMING_MODEL_NOT_LOADED",
                                  models[i].get_debug_string());
                warning.post();
            }
            continue;
        }
        // Corner and kind are pushed together, so a model left out shifts neither list against the
        // other: with two models, kinds long and short, and the first one missing, the second
        // keeps short.
        corners.push_back(c->get_index());
        ks.push_back(i < kinds.size() ? kinds[i] : STA_DO_LONG_AND_SHORT_PATH_ANALYSIS);
    }
    sta_get_db_mgr()->set_analysis_corners(corners, ks);
}

const std::string &sta_get_last_error() { return s_last_error; }

// Analyses afresh, gives each live edge its worst slack, and then replays the slacks to the
// callback, if one is set, group by group. The edge loop runs in parallel; the callback is called
// on the calling thread after it.
bool sta_sx2_compute_slack_for_tdc(bool setup, bool hold, const void *, bool, bool, bool, bool)
{
    STA_DB_MGR *db = sta_get_db_mgr();
    TDB_NETLIST *nl = db->get_tdb_netlist();
    if (!nl) {
        s_last_error = "no timing netlist to analyse";
        return false;
    }
    std::vector<int> corners = db->analysis_corners(3);
    if (!db->get_timer()->analyze(corners)) {
        s_last_error = db->get_timer()->last_error();
        return false;
    }
    s_last_error.clear();
    // Holding the shared pointer keeps the result alive to the end, even if another analysis
    // replaces the timer's.
    auto res = db->get_timer()->last_result();
    std::vector<int> setup_corners = db->analysis_corners(STA_DO_LONG_PATH_ANALYSIS);
    std::vector<int> hold_corners = db->analysis_corners(STA_DO_SHORT_PATH_ANALYSIS);
    STA_SLACK_CALCULATOR setup_calc, hold_calc;
    setup_calc.bind(STA_DO_LONG_PATH_ANALYSIS, setup_corners, res);
    hold_calc.bind(STA_DO_SHORT_PATH_ANALYSIS, hold_corners, res);

    // Per edge and group slacks, in parallel over blocks of edges; each task writes its own edges
    // only. The slacks are kept (flat, in edge order) only for a callback that asks for them:
    // otherwise a block's scratch list is all that is held beside the analysis.
    struct EDGE_GROUP
    {
        int edge;
        int group;
        bool setup;
        int32_t slack;
    };
    class COLLECT : public STA_SLACK_CALCULATOR_CALLBACK_BASE
    {
    public:
        std::vector<EDGE_GROUP> *out;
        const STA_ANALYSIS_RESULT *res;
        int edge;
        void on_slack(const STA_SLACK_CALCULATOR_HELPER &h) override
        {
            // The group is stored as its index, found by pointer distance, so get_group has to
            // point into the groups of the very result the calculators were bound to.
            out->push_back(
                {edge, static_cast<int>(h.get_group() - res->groups.data()), h.is_setup(), h.compute_slack(2)});
        }
    };
    GEN_PROFILER profile("STA", "edge slacks of a full analysis");
    // Read once, so that sizing, filling and replaying the lists agree even if the pointer is
    // changed during the run.
    TDC_ACCESSORIES_CALLBACK_INTERFACE *const tdc_cb = s_tdc_callback;
    const int ne = nl->get_edge_count();
    constexpr int block = 1024;
    // Rounded up: 2500 edges give (2500 + 1023) / 1024 = 3 blocks, the last with edges 2048 to
    // 2499; no edges give no block.
    const int blocks = (ne + block - 1) / block;
    std::vector<std::vector<EDGE_GROUP>> per_block(tdc_cb ? blocks : 0);
    tbb::parallel_for(tbb::blocked_range<int>(0, blocks, 1), [&](const tbb::blocked_range<int> &r) {
        std::vector<EDGE_GROUP> scratch;
        for (int b = r.begin(); b < r.end(); ++b) {
            std::vector<EDGE_GROUP> &out = tdc_cb ? per_block[b] : scratch;
            out.clear();
            for (int i = b * block; i < std::min(ne, (b + 1) * block); ++i) {
                TDB_EDGE *e = nl->get_live_edge(i);
                if (!e)
                    continue;
                const size_t first = out.size();
                COLLECT cb;
                cb.out = &out;
                cb.res = res.get();
                cb.edge = i;
                if (setup)
                    setup_calc.iterate_over_edge_slacks(cb, e);
                if (hold)
                    hold_calc.iterate_over_edge_slacks(cb, e);
                int32_t wc = TDB_NO_SLACK;
                // The edge keeps one figure: the setup slack if setup is asked for, the hold slack
                // if hold alone is. With setup slacks 120 and -40 and a hold slack of -90, setup
                // and hold together store -40.
                bool want_setup = setup;
                for (size_t k = first; k < out.size(); ++k)
                    if (out[k].setup == want_setup)
                        wc = std::min(wc, out[k].slack);
                e->set_wc_slack(wc);
            }
            if (tdc_cb)
                out.shrink_to_fit();
        }
    });

    if (TDC_ACCESSORIES_CALLBACK_INTERFACE *cb = tdc_cb) {
        cb->before_tdc_timing_analysis(nl);
        for (int pass = 0; pass < 2; ++pass) {
            bool is_setup = pass == 0;
            if (is_setup ? !setup : !hold)
                continue;
            for (size_t g = 0; g < res->groups.size(); ++g) {
                const STA_PATH_GROUP &grp = res->groups[g];
                if (is_setup ? grp.false_setup : grp.false_hold)
                    continue;
                cb->before_tdc_sub_domain_analysis(grp.src_clock, grp.dst_clock);
                // A group without an edge is still reported, with a count of 0 and STA_MAX_SLACK
                // as its worst slack.
                int32_t wc = STA_MAX_SLACK;
                int count = 0;
                // Each group scans all kept slacks, so the callback sees its edges in index order
                // however the tasks ran; the cost is groups times slacks.
                for (const auto &slacks : per_block)
                    for (const auto &eg : slacks)
                        if (eg.group == static_cast<int>(g) && eg.setup == is_setup) {
                            cb->on_tdc_edge(eg.slack, nl->get_edge(eg.edge));
                            wc = std::min(wc, eg.slack);
                            ++count;
                        }
                cb->after_tdc_sub_domain_analysis(
                    is_setup ? grp.setup_req : grp.hold_req, wc, is_setup ? TDC_DOMAIN_TYPE_SETUP : TDC_DOMAIN_TYPE_HOLD,
                    count, is_setup ? grp.setup_unc : grp.hold_unc, grp.multicycle ? 1 : 0, grp.src_inverted ? 1 : 0,
                    grp.dst_inverted ? 1 : 0, grp.src_clock, grp.dst_clock);
            }
        }
        cb->after_tdc_timing_analysis();
    }
    return true;
}

void sta_set_tdc_callback_pointer(TDC_ACCESSORIES_CALLBACK_INTERFACE *cb) { s_tdc_callback = cb; }
TDC_ACCESSORIES_CALLBACK_INTERFACE *sta_get_tdc_callback_pointer() { return s_tdc_callback; }
void sta_set_in_tdc_mode(bool on) { s_in_tdc_mode = on; }
bool sta_is_in_tdc_mode() { return s_in_tdc_mode; }

namespace {
std::shared_ptr<const STA_ANALYSIS_RESULT> current_result()
{
    STA_DB_MGR *db = sta_get_db_mgr();
    return db->get_timer()->get_result(db->analysis_corners());
}
} // namespace

bool sta_is_node_in_clock_network(const TDB_NODE *node)
{
    if (!node)
        return false;
    STA_DB_MGR *db = sta_get_db_mgr();
    return db->get_timer()->in_clock_network(node, *db);
}

// Without a list the answer comes through the per-thread marks of is_clock_source; with one it
// needs the result itself to name the clocks.
bool STA_TDC_CLOCK_INTERFACE::has_a_clock(const TDB_NODE *node, std::vector<int> *clocks)
{
    // Cleared before any return, so the caller sees an empty list for a null node or a failed
    // analysis.
    if (clocks)
        clocks->clear();
    if (!node)
        return false;
    if (!clocks) {
        STA_DB_MGR *db = sta_get_db_mgr();
        return db->get_timer()->is_clock_source(node, *db);
    }
    auto res = current_result();
    if (!res || node->get_id() >= static_cast<int>(res->is_clock_source.size()))
        return false;
    *clocks = res->clocks_of_source(node->get_id());
    return res->is_clock_source[node->get_id()] != 0;
}

bool sta_is_clock_source_thread_safe(const TDB_NODE *node) { return STA_TDC_CLOCK_INTERFACE::has_a_clock(node); }

// A result of the netlist before the build must not be served, nor its nodes kept in the start and
// end point lists.
void sta_initialize_after_tdb_build(void *, void *) { sta_get_db_mgr()->get_timer()->reset(); }

bool sta_update_tdb_netlist_after_read_sdc(bool, int, bool)
{
    STA_DB_MGR *db = sta_get_db_mgr();
    if (!db->get_timer()->analyze(db->analysis_corners())) {
        s_last_error = db->get_timer()->last_error();
        return false;
    }
    return true;
}

void sta_delete_timing_structures() { sta_get_db_mgr()->get_timer()->reset(); }
void sta_reset_timing_structures(bool) { sta_get_db_mgr()->get_timer()->reset(); }

// ---------------------------------------------------------------- incremental mode

class STA_TIMER_ENGINE_INCREMENTAL_MODE::OBSERVER : public TDB_CALLBACK_INTERFACE
{
public:
    explicit OBSERVER(STA_TIMER *t) : m_timer(t) {}
    void tdb_callback_node_create(TDB_NODE *n) override { m_timer->note_changed_node(n->get_id()); }
    void tdb_callback_node_delete(TDB_NODE *n) override
    {
        m_timer->note_changed_node(n->get_id());
        // The deleted node is dropped from the roots later, so its neighbours have to carry the
        // change into the walks.
        note_neighbours(n);
    }
    void tdb_callback_edge_create(TDB_EDGE *e) override { note(e); }
    void tdb_callback_edge_delete(TDB_EDGE *e) override { note(e); }
    void tdb_callback_edge_swap_src_node(TDB_EDGE *e, TDB_NODE *old) override
    {
        note(e);
        // The edge now names its new source; the old one lost a fan-out edge and would otherwise
        // go unnoted.
        if (old)
            m_timer->note_changed_node(old->get_id());
    }
    void tdb_callback_edge_swap_dst_node(TDB_EDGE *e, TDB_NODE *old) override
    {
        note(e);
        if (old)
            m_timer->note_changed_node(old->get_id());
    }
    // Delays count here, unlike in the clock network watch, since they alter slacks without
    // altering the network.
    void tdb_callback_edge_delay_change(TDB_EDGE *e) override { note(e); }
    void tdb_callback_edge_kind_change(TDB_EDGE *e) override { note(e); }
    void tdb_callback_node_delay_change(TDB_NODE *n) override { m_timer->note_changed_node(n->get_id()); }
    // No list of nodes describes this event or the next, so both end the record of edits.
    void tdb_callback_corner_change(const TDB_CORNER *) override { m_timer->note_untracked_edit(); }
    void tdb_callback_netlist_delete(TDB_NETLIST *) override { m_timer->note_untracked_edit(); }

private:
    void note(TDB_EDGE *e)
    {
        if (e->get_src_id() >= 0)
            m_timer->note_changed_node(e->get_src_id());
        if (e->get_dst_id() >= 0)
            m_timer->note_changed_node(e->get_dst_id());
    }
    void note_neighbours(TDB_NODE *n)
    {
        for (auto it = n->begin_fanin(); it != n->end_fanin(); ++it)
            m_timer->note_changed_node(it->get_src_id());
        for (auto it = n->begin_fanout(); it != n->end_fanout(); ++it)
            m_timer->note_changed_node(it->get_dst_id());
    }
    STA_TIMER *m_timer;
};

STA_TIMER_ENGINE_INCREMENTAL_MODE::STA_TIMER_ENGINE_INCREMENTAL_MODE()
    : m_observer(std::make_unique<OBSERVER>(sta_get_db_mgr()->get_timer())),
      m_netlist(TDB_MANAGER::get()->get_tdb_netlist())
{
    STA_TIMER *t = sta_get_db_mgr()->get_timer();
    std::lock_guard<std::recursive_mutex> lock(t->m_mutex);
    t->flush_edit_run_locked();
    ++t->m_inc_depth;
    // A mode made without a netlist counts in m_inc_depth but observes nothing. A first mode on
    // one netlist sets m_observed to it; a mode on another beside it sets m_observed to null, and
    // it stays null until the last mode has gone.
    if (m_netlist) {
        m_netlist->attach_or_detach_observer(TDB_CALLBACK_TYPE_NETLIST_EDIT, m_observer.get(), true);
        // Edits are recorded from here on; those before were not (the next analysis starts from
        // nothing). Modes over two netlists at once record neither completely.
        if (t->m_observers++ == 0)
            t->m_observed = m_netlist;
        else if (t->m_observed != m_netlist)
            t->m_observed = nullptr;
    }
}

STA_TIMER_ENGINE_INCREMENTAL_MODE::~STA_TIMER_ENGINE_INCREMENTAL_MODE()
{
    STA_TIMER *t = sta_get_db_mgr()->get_timer();
    std::lock_guard<std::recursive_mutex> lock(t->m_mutex);
    t->flush_edit_run_locked();
    --t->m_inc_depth;
    // The pointer is compared before it is used: if the manager holds another netlist by now, the
    // one observed may be gone and must not be called.
    if (m_netlist && TDB_MANAGER::get()->get_tdb_netlist() == m_netlist)
        m_netlist->attach_or_detach_observer(TDB_CALLBACK_TYPE_NETLIST_EDIT, m_observer.get(), false);
    // With the last observer gone, later edits would go unheard, so the record ends; the result
    // stays published, but the next analysis starts from nothing.
    if (m_netlist && --t->m_observers == 0) {
        t->m_observed = nullptr;
        t->m_edits_tracked = false;
        t->m_edited.clear();
    }
}
